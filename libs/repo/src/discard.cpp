#include "brisenvolt/repo/discard.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "git.hpp"
#include "git_rules.hpp"
#include "index_lock.hpp"
#include "pathspec.hpp"
#include "worktree.hpp"

namespace brisenvolt::repo {
namespace {

constexpr unsigned int kUntracked = 0x80;
constexpr unsigned int kWorkTreeChange = 0xF00;
constexpr unsigned int kConflicted = 0x8000;

using Result = std::expected<void, EngineError>;

// Puts the restored file's metadata into its entry, as a checkout does; otherwise git would take a
// file whose filters changed its size for a changed file.
std::expected<void, EngineError> record_file_data(git_index* index, const git_index_entry& entry,
                                                  const struct stat& st) {
  git_index_entry updated = entry;
  updated.ctime = {static_cast<std::int32_t>(st.st_ctim.tv_sec),
                   static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
  updated.mtime = {static_cast<std::int32_t>(st.st_mtim.tv_sec),
                   static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  updated.dev = static_cast<std::uint32_t>(st.st_dev);
  updated.ino = static_cast<std::uint32_t>(st.st_ino);
  updated.uid = st.st_uid;
  updated.gid = st.st_gid;
  updated.file_size = static_cast<std::uint32_t>(st.st_size);
  if (int rc = git_index_add(index, &updated); rc != 0) return git::fail(rc);
  return {};
}

std::optional<EntryKind> kind_of(std::uint32_t mode) {
  switch (mode) {
    case GIT_FILEMODE_BLOB:
      return EntryKind::File;
    case GIT_FILEMODE_BLOB_EXECUTABLE:
      return EntryKind::Executable;
    case GIT_FILEMODE_LINK:
      return EntryKind::Link;
    default:
      return std::nullopt;
  }
}

// What a checkout would write for the blob at relative_path: a link's target as it is, a file's
// content through the path's checkout filters, binary or not (the filters decide themselves).
std::expected<std::string, EngineError> checkout_content(git_repository* repo, const git_oid& id,
                                                         EntryKind kind,
                                                         const std::string& relative_path) {
  git_blob* raw_blob = nullptr;
  if (int rc = git_blob_lookup(&raw_blob, repo, &id); rc != 0) return git::fail(rc);
  git::Blob blob(raw_blob);
  if (kind == EntryKind::Link) {
    return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                       static_cast<std::size_t>(git_blob_rawsize(blob.get())));
  }
  git_blob_filter_options opts;
  git_blob_filter_options_init(&opts, GIT_BLOB_FILTER_OPTIONS_VERSION);
  opts.flags = 0;
  git::Buf filtered;
  if (int rc = git_blob_filter(&filtered.buf, blob.get(), relative_path.c_str(), &opts); rc != 0) {
    return git::fail(rc);
  }
  return std::string(filtered.buf.ptr, filtered.buf.size);
}

// Writes the index's version of relative_path into the work tree as a checkout would, but
// without reading the path as a pattern and without following links. The index is locked from
// the first restore of a discard to its end, so another writer can neither change an entry while
// it is read and its file written, nor lose its own change to the recorded file data.
Result restore_from_index(git_repository* repo, std::optional<IndexWrite>& write,
                          const std::string& workdir, const std::string& relative_path) {
  if (!write) {
    auto begun = IndexWrite::begin(repo);
    if (!begun) return std::unexpected(begun.error());
    write.emplace(std::move(*begun));
  }
  const git_index_entry* found = git_index_get_bypath(write->index(), relative_path.c_str(), 0);
  if (found == nullptr) {
    return std::unexpected<EngineError>(EngineMessage{"no discardable unstaged changes for file"});
  }
  const git_index_entry entry = *found;
  const std::string path = entry.path;
  const auto kind = kind_of(entry.mode);
  if (!kind) {
    // A submodule's changes live in its own repository; restoring its folder undoes nothing.
    return std::unexpected<EngineError>(EngineMessage{"cannot discard the changes of a submodule"});
  }
  auto content = checkout_content(repo, entry.id, *kind, relative_path);
  if (!content) return std::unexpected(content.error());
  auto st = write_worktree_entry(workdir, relative_path, *content, *kind, git_repository_path(repo));
  if (!st) return std::unexpected(st.error());
  // The file is restored whatever happens from here on: a failure to record its data only leaves
  // the old data behind, which git reads as a file to look at again.
  git_index_entry recorded = entry;
  recorded.path = path.c_str();
  if (st->st_mtim.tv_sec != 0) record_file_data(write->index(), recorded, *st);
  return {};
}

// An untracked folder entry ("scratch/"), which the change lists show as one: cleaned as git
// clean -d without -x cleans it. Ignored files stay, with the folders that hold them.
Result discard_untracked_folder(git_repository* repo, const std::string& workdir,
                                const std::string& relative_path) {
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, repo); rc != 0) return git::fail(rc);
  git::Index index(raw);
  std::string folder = relative_path;
  while (folder.size() > 1 && folder.ends_with("//")) folder.pop_back();
  std::size_t at = 0;
  int ignored = 0;
  if (int rc = git_ignore_path_is_ignored(&ignored, repo, folder.c_str()); rc != 0) {
    return git::fail(rc);
  }
  std::string_view name = folder;
  while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
  auto type = entry_type(workdir, name);
  if (!type) return std::unexpected(type.error());
  if (!*type || ignored || git_index_find_prefix(&at, index.get(), folder.c_str()) == 0) {
    return std::unexpected<EngineError>(
        EngineMessage{"repo path `" + relative_path + "` is not an untracked folder"});
  }
  int failure = 0;
  auto keep = [&](const std::string& path) {
    int is_ignored = 0;
    if (failure == 0) failure = git_ignore_path_is_ignored(&is_ignored, repo, path.c_str());
    return failure != 0 || is_ignored != 0;
  };
  auto cleaned = clean_untracked_folder(workdir, folder, keep);
  if (failure != 0) return git::fail(failure);
  return cleaned;
}

EngineMessage file_in_the_way(std::string_view relative_path, std::string_view file) {
  return EngineMessage{"cannot restore `" + std::string(relative_path) + "`: `" +
                       std::string(file) +
                       "` stands where its folder was; discard that first"};
}

// What stands in the work tree on the way to relative_path that is not a folder: the first such
// path, relative to the work tree.
std::optional<std::string> not_a_folder_on_the_way(const std::string& workdir,
                                                   const std::string& relative_path) {
  for (std::size_t slash = relative_path.find('/'); slash != std::string::npos;
       slash = relative_path.find('/', slash + 1)) {
    const std::string folder = relative_path.substr(0, slash);
    auto type = entry_type(workdir, folder);
    if (!type || !*type) return std::nullopt;
    // A link on the way is refused by the restore itself, with its own text.
    if (**type == S_IFLNK) return std::nullopt;
    if (**type != S_IFDIR) return folder;
  }
  return std::nullopt;
}

Result discard_one(git_repository* repo, std::optional<IndexWrite>& write, git_index* index,
                   git_config* config,
                   const GitFolders& folders, const std::string& workdir,
                   const std::string& relative_path) {
  if (auto refusal = refuse_repo_path(relative_path)) return std::unexpected(*refusal);
  if (folders.hold(relative_path)) {
    return std::unexpected<EngineError>(inside_git_folder(relative_path));
  }
  // libgit2's single-file status refuses a folder; the change lists show untracked ones whole.
  if (relative_path.ends_with('/')) return discard_untracked_folder(repo, workdir, relative_path);
  const git_index_entry* entry = git_index_get_bypath(index, relative_path.c_str(), 0);
  auto type = entry_type(workdir, relative_path);
  if (type && *type && entry == nullptr && git_index_get_bypath(index, relative_path.c_str(), 1) ==
                                               nullptr) {
    // A file or link standing where the index has a folder: it is untracked, but libgit2's
    // single-file status finds the folder's entries too and calls the path ambiguous.
    std::size_t at = 0;
    if (**type != S_IFDIR &&
        git_index_find_prefix(&at, index, (relative_path + "/").c_str()) == 0) {
      int ignored = 0;
      if (int rc = git_ignore_path_is_ignored(&ignored, repo, relative_path.c_str()); rc != 0) {
        return git::fail(rc);
      }
      if (ignored) {
        return std::unexpected<EngineError>(
            EngineMessage{"no discardable unstaged changes for file"});
      }
      return remove_untracked(workdir, relative_path);
    }
  }
  // A folder where the index has a file: libgit2 lists the file as deleted and the folder's
  // contents as untracked, and refuses the single-file status of the two together.
  if (type && *type && **type == S_IFDIR && entry != nullptr &&
      entry->mode != GIT_FILEMODE_COMMIT) {
    auto holds = folder_holds_anything(workdir, relative_path);
    if (!holds) return std::unexpected(holds.error());
    if (*holds) return std::unexpected<EngineError>(folder_in_the_way(relative_path));
  }
  unsigned int status = 0;
  if (int rc = git_status_file(&status, repo, relative_path.c_str()); rc != 0) {
    return git::fail(rc);
  }
  status = git_file_status(status, entry);
  if ((status & kConflicted) != 0) {
    return std::unexpected<EngineError>(EngineMessage{"cannot discard conflicted file"});
  }
  if ((status & kUntracked) != 0) return remove_untracked(workdir, relative_path);
  if ((status & kWorkTreeChange) != 0) {
    // An untracked file where the path's folder was: restoring would remove it.
    if (auto file = not_a_folder_on_the_way(workdir, relative_path)) {
      return std::unexpected<EngineError>(file_in_the_way(relative_path, *file));
    }
    if (auto driver = external_filter(repo, config, relative_path.c_str())) {
      return std::unexpected<EngineError>(EngineMessage{
          "repo path `" + relative_path + "` goes through the filter `" + *driver +
          "`, which only the git program runs: restore it with git"});
    }
    return restore_from_index(repo, write, workdir, relative_path);
  }
  return std::unexpected<EngineError>(EngineMessage{"no discardable unstaged changes for file"});
}

}  // namespace

std::expected<DiscardResult, EngineError> discard_files(
    const std::string& repo_path, const std::vector<std::string>& relative_paths) {
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir == nullptr) {
    return std::unexpected<EngineError>(EngineMessage{"repository has no working tree"});
  }
  const std::string root = workdir;

  git_config* raw_config = nullptr;
  if (int rc = git_repository_config_snapshot(&raw_config, repo->get()); rc != 0) {
    return git::fail(rc);
  }
  git::Config config(raw_config);
  const GitFolders folders = GitFolders::of(repo->get());
  std::optional<IndexWrite> write;
  DiscardResult result;
  for (const auto& relative_path : relative_paths) {
    // Read again for each path: the path before it may have changed the index.
    git_index* raw_index = nullptr;
    std::expected<void, EngineError> r;
    if (int rc = git_repository_index(&raw_index, repo->get()); rc != 0) {
      r = git::fail(rc);
    } else {
      git::Index index(raw_index);
      if (int read = git_index_read(index.get(), 0); read != 0) {
        r = git::fail(read);
      } else {
        r = discard_one(repo->get(), write, index.get(), config.get(), folders, root,
                        relative_path);
      }
    }
    if (r) {
      result.discarded.push_back(relative_path);
    } else {
      result.failed.emplace_back(relative_path, display(r.error()));
    }
  }
  // The files are restored whatever happens here: an index that cannot be put in place only
  // leaves their old file data behind, which git reads as files to look at again.
  if (write) write->finish();
  return result;
}

}  // namespace brisenvolt::repo
