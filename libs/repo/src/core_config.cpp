/*
 * Reads the settings that govern how the status core compares index entries with the work tree,
 * all from one configuration snapshot, into a CoreConfig. Each boolean key falls back to the
 * struct's own default when absent, but a malformed value fails the whole read with text naming
 * the key. core.checkstat may only be absent, "default" or "minimal". Filter drivers are gathered
 * by a pattern walk over clean and process keys, then sorted and deduplicated.
 */
#include "core_config.hpp"

#include <algorithm>
#include <optional>

#include "git.hpp"

namespace brisenvolt::repo {
namespace {

using ConfigOwner = git::Owner<git_config, git_config_free>;

// An absent key keeps the default.
std::expected<bool, std::string> read_bool(git_config* cfg, const char* key, bool fallback) {
  int value = 0;
  const int rc = git_config_get_bool(&value, cfg, key);
  if (rc == GIT_ENOTFOUND) return fallback;
  if (rc != 0) return std::unexpected(std::string("bad boolean value for ") + key);
  return value != 0;
}

std::expected<std::string, std::string> read_text(git_config* cfg, const char* key) {
  git::Buf buf;
  const int rc = git_config_get_string_buf(&buf.buf, cfg, key);
  // An absent key reads as empty text, which the caller treats as the default.
  if (rc == GIT_ENOTFOUND) return std::string();
  if (rc != 0) return std::unexpected(std::string("cannot read ") + key);
  return std::string(buf.buf.ptr, buf.buf.size);
}

// Returning 0 keeps the walk going. For "filter.lfs.v2.clean" the first dot is at 6 and the last
// at 13, giving the name "lfs.v2". An empty command adds no driver.
int collect_driver(const git_config_entry* entry, void* payload) {
  // filter.<driver>.clean or filter.<driver>.process; the driver's name may hold dots.
  const std::string name = entry->name;
  const std::size_t first = name.find('.');
  const std::size_t last = name.rfind('.');
  if (first != std::string::npos && last > first && entry->value != nullptr &&
      entry->value[0] != '\0') {
    static_cast<std::vector<std::string>*>(payload)->push_back(
        name.substr(first + 1, last - first - 1));
  }
  return 0;
}

}  // namespace

std::expected<CoreConfig, std::string> read_core_config(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    const git_error* e = git_error_last();
    // libgit2's last error text is used when there is one.
    return std::unexpected(e != nullptr && e->message != nullptr ? e->message
                                                                 : "cannot read the configuration");
  }
  ConfigOwner cfg(raw);
  CoreConfig out;
  struct BoolKey {
    const char* key;
    bool* value;
  };
  for (const BoolKey& k :
       {BoolKey{"core.filemode", &out.filemode}, BoolKey{"core.trustctime", &out.trust_ctime},
        BoolKey{"core.symlinks", &out.symlinks}, BoolKey{"core.ignorecase", &out.ignore_case},
        BoolKey{"core.sparsecheckout", &out.sparse_checkout},
        BoolKey{"sparse.expectfilesoutsideofpatterns", &out.expect_files_outside_patterns}}) {
    // The field's initial value serves as the fallback and is overwritten only on success.
    auto v = read_bool(cfg.get(), k.key, *k.value);
    if (!v) return std::unexpected(v.error());
    *k.value = *v;
  }
  auto checkstat = read_text(cfg.get(), "core.checkstat");
  if (!checkstat) return std::unexpected(checkstat.error());
  if (*checkstat == "minimal") {
    out.check_stat = false;
  } else if (!checkstat->empty() && *checkstat != "default") {
    return std::unexpected("invalid value for core.checkstat: " + *checkstat);
  }
  if (git_config_foreach_match(cfg.get(), "^filter\\..+\\.(clean|process)$", collect_driver,
                               &out.filter_drivers) != 0) {
    return std::unexpected(std::string("cannot read the filter drivers"));
  }
  // A driver with both a clean and a process command matches twice; sorting then unique keeps one
  // name.
  std::sort(out.filter_drivers.begin(), out.filter_drivers.end());
  out.filter_drivers.erase(std::unique(out.filter_drivers.begin(), out.filter_drivers.end()),
                           out.filter_drivers.end());
  return out;
}

}  // namespace brisenvolt::repo
