#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "database.hpp"
#include "legacy_records.hpp"
#include "os_error.hpp"

namespace brisenvolt::store {
namespace {

// Renames without ever replacing an existing file.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name, too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

// A file that does not parse would fail every opening until repaired by hand; moving it aside
// keeps its content and lets the store work.
std::expected<void, StoreError> move_aside(const std::filesystem::path& file) {
  const std::string base = file.string() + ".invalid";
  for (int n = 0; n < 1000; ++n) {
    const std::filesystem::path target = n == 0 ? base : base + "." + std::to_string(n);
    const int rc = rename_no_replace(file, target);
    if (rc == 0) return {};
    if (rc != EEXIST) return std::unexpected(os_error(rc));
  }
  return std::unexpected(os_error(EEXIST));
}

}  // namespace

std::expected<LegacyConfigFile, json::Error> read_legacy_config_text(std::string_view text) {
  return json::record::read_text<json::record::Record<LegacyConfigFile>>(text);
}

std::expected<LegacyConfigFile, json::Error> read_legacy_config_value(const json::Value& value) {
  return json::record::read_value<json::record::Record<LegacyConfigFile>>(value);
}

std::expected<void, StoreError> import_legacy_registry(const sql::Connection& db,
                                                       const std::filesystem::path& config_dir) {
  const auto file = config_dir / "repos.json";
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return {};
  auto bytes = read_regular_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  auto legacy = read_legacy_config_text(*bytes);
  if (!legacy) return move_aside(file);
  for (const auto& entry : legacy->repos) {
    const bool group = entry.kind == core::RepoKind::Group;
    auto r = sql::run(db,
                      "INSERT OR IGNORE INTO repos (id, path, display_name, kind) "
                      "VALUES (?1, ?2, ?3, ?4)",
                      {entry.id, entry.path, entry.display_name, group ? "group" : "repo"});
    if (!r) return r;
  }
  if (::unlink(file.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace brisenvolt::store
