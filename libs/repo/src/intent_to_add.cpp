/*
 * Builds the records git shows for entries added with intent to add, instead of libgit2's reading
 * of them as empty files. For additions, each work-tree file is read as git would store it,
 * patched from an empty buffer to that content, and its new-file mode line corrected, since
 * buffers carry no mode. For removals, HEAD is diffed against an empty in-memory index, one path
 * per diff, so each path HEAD has shows as deleted. Both feed the shared line callback and record
 * collection of patch.hpp.
 */
#include "intent_to_add.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"

namespace brisenvolt::repo {
namespace {

constexpr std::uint32_t kDiffFlags = 0x108;

using Records = std::expected<FileChangeMap, EngineError>;

// What git would store for the work-tree entry: a link's target, a file's content cleaned by its
// filters.
std::expected<std::string, EngineError> stored_content(git_repository* repo,
                                                       const std::string& workdir,
                                                       const std::string& path,
                                                       const struct stat& st) {
  const std::string full = workdir + path;
  if (S_ISLNK(st.st_mode)) {
    // lstat's size gives the target length; the string is cut to the bytes readlink reports, as
    // readlink writes no terminating NUL.
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected<EngineError>(os_error(errno));
    target.resize(static_cast<std::size_t>(n));
    return target;
  }
  git_filter_list* raw = nullptr;
  if (int rc = git_filter_list_load(&raw, repo, nullptr, path.c_str(), GIT_FILTER_TO_ODB,
                                    GIT_FILTER_DEFAULT);
      rc != 0) {
    return git::fail(rc);
  }
  std::unique_ptr<git_filter_list, decltype(&git_filter_list_free)> filters(raw,
                                                                            git_filter_list_free);
  git::Buf content;
  // When no filter applies to the path, libgit2 leaves the list null and the file's bytes are read
  // as they are.
  if (filters) {
    if (int rc = git_filter_list_apply_to_file(&content.buf, filters.get(), repo, path.c_str());
        rc != 0) {
      return git::fail(rc);
    }
    return std::string(content.buf.ptr, content.buf.size);
  }
  std::string out;
  // lstat said this is no link, so a link put in its place since then makes the open fail instead
  // of being followed.
  const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected<EngineError>(os_error(errno));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is kept before close, which may overwrite it.
      const int number = errno;
      ::close(fd);
      return std::unexpected<EngineError>(os_error(number));
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// With core.filemode off the work tree's execute bit is not believed: an executable mode already
// in the index is kept, anything else is a plain file. Example: index 100755 and filemode false
// give 100755; with filemode on, a file without the owner execute bit gives 100644.
std::uint32_t mode_of(const struct stat& st, std::uint32_t index_mode, bool trust_mode) {
  if (S_ISLNK(st.st_mode)) return GIT_FILEMODE_LINK;
  if (!trust_mode && index_mode == GIT_FILEMODE_BLOB_EXECUTABLE) {
    return GIT_FILEMODE_BLOB_EXECUTABLE;
  }
  if (!trust_mode) return GIT_FILEMODE_BLOB;
  return (st.st_mode & S_IXUSR) != 0 ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
}

// A patch made from buffers names every new file a plain file.
void set_new_file_mode(std::string& text, std::uint32_t mode) {
  // The patch already says 100644, so a plain file needs no change.
  if (mode == GIT_FILEMODE_BLOB) return;
  static constexpr std::string_view kPlain = "\nnew file mode 100644\n";
  if (const auto at = text.find(kPlain); at != std::string::npos) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    // The 15 skipped bytes are the newline and "new file mode ", and the 6 replaced are "100644".
    // Example: a link's mode prints with %o as "120000", giving "new file mode 120000".
    text.replace(at + 15, 6, octal);
  }
}

// Against an empty index, HEAD's file at the path shows as deleted; a path HEAD lacks gives an
// empty map.
Records one_removal(git_repository* repo, git_tree* head, const std::string& path) {
  git_index* raw = nullptr;
  if (int rc = git_index_new(&raw); rc != 0) return git::fail(rc);
  git::Index none(raw);
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  // The path is taken as it is, not as a pattern.
  opts.flags = kDiffFlags | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  // One path per diff: a list of several is matched by libgit2 in a way that can step over one.
  char* spec[] = {const_cast<char*>(path.c_str())};
  opts.pathspec = git_strarray{spec, 1};
  git_diff* raw_diff = nullptr;
  if (int rc = git_diff_tree_to_index(&raw_diff, repo, head, none.get(), &opts); rc != 0) {
    return git::fail(rc);
  }
  git::Diff diff(raw_diff);
  return collect_file_diffs(diff.get());
}

}  // namespace

std::expected<FileChangeMap, EngineError> intent_to_add_additions(
    git_repository* repo, const std::vector<const std::string*>& raw_paths,
    const std::vector<std::uint32_t>& index_modes) {
  FileChangeMap out;
  if (raw_paths.empty()) return out;
  const char* workdir = git_repository_workdir(repo);
  // A repository without a work tree has no files to add.
  if (workdir == nullptr) return out;
  git_config* raw_config = nullptr;
  if (int rc = git_repository_config_snapshot(&raw_config, repo); rc != 0) return git::fail(rc);
  std::unique_ptr<git_config, decltype(&git_config_free)> config(raw_config, git_config_free);
  // Starts on, as git's default for core.filemode.
  int trust_mode = 1;
  git_config_get_bool(&trust_mode, config.get(), "core.filemode");

  for (std::size_t i = 0; i < raw_paths.size(); ++i) {
    const std::string* path = raw_paths[i];
    struct stat st;
    // libgit2's workdir ends with a slash, so the raw path is appended directly; lstat describes a
    // link itself.
    if (::lstat((workdir + *path).c_str(), &st) != 0) {
      return std::unexpected<EngineError>(os_error(errno));
    }
    auto content = stored_content(repo, workdir, *path, st);
    if (!content) return std::unexpected(content.error());
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.flags = kDiffFlags;
    // Attributes may force a binary patch; otherwise libgit2 decides from the content.
    if (binary_by_attributes(repo, config.get(), path->c_str())) opts.flags |= GIT_DIFF_FORCE_BINARY;
    git_patch* raw_patch = nullptr;
    // A null old side of size 0 makes the whole content an addition.
    if (int rc = git_patch_from_buffers(&raw_patch, nullptr, 0, path->c_str(), content->data(),
                                        content->size(), path->c_str(), &opts);
        rc != 0) {
      return git::fail(rc);
    }
    std::unique_ptr<git_patch, decltype(&git_patch_free)> patch(raw_patch, git_patch_free);
    PatchTexts texts;
    if (int rc = git_patch_print(patch.get(), append_patch_line, &texts); rc != 0) {
      return git::fail(rc);
    }
    PatchText text;
    // When nothing was printed, the record keeps an empty text and zero counts.
    if (!texts.by_delta.empty()) text = std::move(texts.by_delta.begin()->second);
    // index_modes is read by the same index as raw_paths, so both lists must have one entry per
    // path.
    set_new_file_mode(text.text, mode_of(st, index_modes[i], trust_mode != 0));
    out.emplace(*path, FileChange{.path = core::lossy_utf8(*path),
                                  .status = "added",
                                  .additions = text.additions,
                                  .deletions = text.deletions,
                                  .patch = cut_patch(std::move(text.text))});
  }
  return out;
}

std::expected<FileChangeMap, EngineError> intent_to_add_removals(
    git_repository* repo, git_tree* head, const std::vector<const std::string*>& raw_paths) {
  FileChangeMap out;
  // An unborn HEAD has nothing to remove.
  if (head == nullptr) return out;
  for (const std::string* path : raw_paths) {
    auto records = one_removal(repo, head, *path);
    if (!records) return std::unexpected(records.error());
    for (auto& [key, record] : *records) out.insert_or_assign(key, std::move(record));
  }
  return out;
}

}  // namespace brisenvolt::repo
