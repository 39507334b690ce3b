#include "plain_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/core/files.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"
#include "index_folders.hpp"
#include "patch.hpp"

namespace brisenvolt::repo {
namespace {

// Larger files go to the diff, which maps them instead of holding a copy.
constexpr std::size_t kLargestRead = 1 << 20;
// As the work-tree diffs: file modes are not compared.
constexpr std::uint32_t kFlags = GIT_DIFF_IGNORE_FILEMODE;

// Something may stand at path: anything but its plain absence counts.
bool may_exist(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// A file named name in any folder of libgit2's search path for level.
bool in_search_path(int level, const char* name) {
  git_buf buf = GIT_BUF_INIT;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buf) != 0) return true;
  const std::string list(buf.ptr != nullptr ? buf.ptr : "", buf.size);
  git_buf_dispose(&buf);
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t to = list.find(GIT_PATH_LIST_SEPARATOR, from);
    if (to == std::string::npos) to = list.size();
    const std::string dir = list.substr(from, to - from);
    if (!dir.empty() && may_exist(dir + "/" + name)) return true;
    from = to + 1;
  }
  return false;
}

// A .gitattributes of the work tree in a folder above path (the top folder included).
bool attributes_above(const std::string& workdir, std::string_view path,
                      std::unordered_map<std::string, bool>& folders) {
  for (std::size_t end = 0;;) {
    const std::string folder(path.substr(0, end));
    auto [at, fresh] = folders.try_emplace(folder, false);
    if (fresh) {
      at->second = may_exist(workdir + folder + (folder.empty() ? "" : "/") + ".gitattributes");
    }
    if (at->second) return true;
    end = path.find('/', end == 0 ? 0 : end + 1);
    if (end == std::string_view::npos) return false;
  }
}

}  // namespace

bool contents_read_as_they_are(git_repository* repo, const IndexFile& index) {
  for (const IndexEntry& e : index.entries()) {
    if (is_attributes_file(e.path())) return false;
  }
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return false;
  const git::Config config(raw);
  int autocrlf = 0;
  const int crlf = git_config_get_bool(&autocrlf, config.get(), "core.autocrlf");
  if ((crlf != 0 && crlf != GIT_ENOTFOUND) || autocrlf != 0) return false;
  // An attribute file named in the configuration, and what the diff reads for its abbreviations
  // and its a/ and b/ prefixes, which a patch made from buffers does not.
  for (const char* key :
       {"core.abbrev", "core.attributesfile", "diff.noprefix", "diff.mnemonicprefix"}) {
    git_config_entry* entry = nullptr;
    const int rc = git_config_get_entry(&entry, config.get(), key);
    git_config_entry_free(entry);
    if (rc != GIT_ENOTFOUND) return false;
  }
  for (const char* dir : {git_repository_path(repo), git_repository_commondir(repo)}) {
    if (dir != nullptr && may_exist(std::string(dir) + "info/attributes")) return false;
  }
  return !in_search_path(GIT_CONFIG_LEVEL_XDG, "attributes") &&
         !in_search_path(GIT_CONFIG_LEVEL_SYSTEM, "gitattributes");
}

PlainOutcome plain_record(git_repository* repo, const std::string& workdir, const IndexEntry& entry,
                          const std::string& path, std::unordered_map<std::string, bool>& folders,
                          FileChange& record) {
  if (entry.mode() != file_mode::kFile || entry.stage() != 0 || entry.intent_to_add() ||
      entry.skip_worktree() || entry.assume_valid()) {
    return PlainOutcome::Diff;
  }
  if (attributes_above(workdir, path, folders)) return PlainOutcome::Diff;
  const core::Fd fd(::open((workdir + path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kLargestRead) {
    return PlainOutcome::Diff;
  }
  auto content = core::read_all(fd.get(), kLargestRead + 1);
  if (!content || content->size() > kLargestRead) return PlainOutcome::Diff;

  git_oid id;
  git_oid_fromraw(&id, entry.id());
  git_blob* raw_blob = nullptr;
  if (git_blob_lookup(&raw_blob, repo, &id) != 0) return PlainOutcome::Diff;
  const git::Blob blob(raw_blob);
  const auto* old = static_cast<const char*>(git_blob_rawcontent(blob.get()));
  const auto old_size = static_cast<std::size_t>(git_blob_rawsize(blob.get()));
  if (old_size == content->size() && std::memcmp(old, content->data(), old_size) == 0) {
    return PlainOutcome::Unchanged;
  }
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags = kFlags;
  git_patch* raw_patch = nullptr;
  if (git_patch_from_buffers(&raw_patch, old, old_size, path.c_str(), content->data(),
                             content->size(), path.c_str(), &opts) != 0) {
    return PlainOutcome::Diff;
  }
  const std::unique_ptr<git_patch, decltype(&git_patch_free)> patch(raw_patch, git_patch_free);
  const git_diff_delta* delta = git_patch_get_delta(patch.get());
  // A binary side prints as the diff's own binary record, which it alone makes.
  if (delta == nullptr || delta->status != GIT_DELTA_MODIFIED ||
      (delta->flags & GIT_DIFF_FLAG_BINARY) != 0) {
    return PlainOutcome::Diff;
  }
  PatchTexts texts;
  if (git_patch_print(patch.get(), append_patch_line, &texts) != 0) return PlainOutcome::Diff;
  PatchText text;
  if (!texts.by_delta.empty()) text = std::move(texts.by_delta.begin()->second);
  record = FileChange{.path = core::lossy_utf8(path),
                      .status = delta_label(GIT_DELTA_MODIFIED),
                      .additions = text.additions,
                      .deletions = text.deletions,
                      .patch = cut_patch(std::move(text.text))};
  return PlainOutcome::Printed;
}

}  // namespace brisenvolt::repo
