/*
 * Makes libgit2's status answers agree with git's for skip-worktree and intent-to-add index
 * entries, for the repository's own git folders lying inside its work tree, and for filters only
 * the git program can run. apply_git_rules rewrites a whole status list in place, and
 * git_file_status does the same for one path's bit set. GitFolders finds the folders once per
 * repository so paths can be tested against them. unreadable_index turns libgit2's refusal of some
 * index extensions into advice.
 */
#include "git_rules.hpp"

#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "brisenvolt/core/files.hpp"
#include "brisenvolt/core/path.hpp"
#include "git.hpp"

namespace brisenvolt::repo {
namespace {

// kStagedBits are libgit2's five index-side status bits (new, modified, deleted, renamed,
// typechange); kWorkTreeBits are its work-tree bits 0x100 to 0x800 plus the unreadable bit.
constexpr unsigned int kStagedBits = 0x1F;
constexpr unsigned int kWorkTreeBits = 0xF00 | GIT_STATUS_WT_UNREADABLE;

// Resolves links so the work tree and git folders compare as real paths, keeping the text as given
// when that fails; the trailing '/' makes a prefix test stop at folder boundaries. A null path
// gives an empty string.
std::string real_folder(const char* path) {
  if (path == nullptr) return {};
  std::string out = core::real_path(path).value_or(path);
  if (!out.ends_with('/')) out += '/';
  return out;
}

// The path of a status entry, as the index has it.
const std::string& entry_path(const StatusEntry& e) {
  // Prefers the index side: the new path of the staged delta, else the old path of the work-tree
  // delta, else the work-tree path of an untracked entry, else an empty string.
  if (e.head_to_index && !e.head_to_index->new_file.path.empty()) {
    return e.head_to_index->new_file.path;
  }
  if (e.index_to_workdir && !e.index_to_workdir->old_file.path.empty()) {
    return e.index_to_workdir->old_file.path;
  }
  static const std::string none;
  return e.index_to_workdir ? e.index_to_workdir->new_file.path : none;
}

}  // namespace

// A bare repository has no work tree, so the list stays empty and hold is always false. Example:
// root "/w/" and git folder "/w/.git/" give ".git". When the git folder and common folder are the
// same, the find keeps one copy, and a folder outside the root or equal to it is skipped.
GitFolders GitFolders::of(git_repository* repo) {
  GitFolders out;
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return out;
  const std::string root = real_folder(workdir);
  for (const char* folder : {git_repository_path(repo), git_repository_commondir(repo)}) {
    const std::string real = real_folder(folder);
    if (real.size() <= root.size() || !core::path_contains(root, real)) continue;
    std::string rel = real.substr(root.size());
    rel.pop_back();
    if (std::find(out.inside_.begin(), out.inside_.end(), rel) == out.inside_.end()) {
      out.inside_.push_back(std::move(rel));
    }
  }
  return out;
}

bool GitFolders::hold(std::string_view path) const {
  return std::any_of(inside_.begin(), inside_.end(),
                     [&](const std::string& folder) { return core::path_contains(folder, path); });
}

EngineMessage inside_git_folder(std::string_view relative_path) {
  return EngineMessage{"repo path `" + std::string(relative_path) +
                       "` lies inside the repository's git folder"};
}

std::expected<void, EngineError> apply_git_rules(git_repository* repo,
                                                 std::vector<StatusEntry>& entries) {
  const GitFolders folders = GitFolders::of(repo);
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, repo); rc != 0) return git::fail(rc);
  git::Index index(raw);
  // Only an index of version 3 or 4 can hold entries with extended flags.
  const bool extended = git_index_version(index.get()) >= 3;

  // The predicate both rewrites each entry and decides whether it is dropped.
  std::erase_if(entries, [&](StatusEntry& e) {
    const std::string path = entry_path(e);
    if (folders.hold(path)) return true;
    const git_index_entry* in_index =
        extended ? git_index_get_bypath(index.get(), path.c_str(), 0) : nullptr;
    if (in_index != nullptr && skips_worktree(*in_index)) {
      e.status &= ~kWorkTreeBits;
      e.index_to_workdir.reset();
    }
    // Example: a new path added with -N whose file is present, with INDEX_NEW | WT_MODIFIED, loses
    // both bits and gets an ADDED work-tree delta with zero id and mode. It ends with status 0 and
    // is kept only because intent_to_add is set.
    if (in_index != nullptr && intent_to_add(*in_index)) {
      e.intent_to_add = true;
      // HEAD's version is not in the index: where HEAD has the path, its removal is staged.
      const bool in_head = e.head_to_index && e.head_to_index->old_file.mode != 0;
      e.status &= ~kStagedBits;
      if (in_head) {
        e.status |= GIT_STATUS_INDEX_DELETED;
        e.head_to_index->kind = GIT_DELTA_DELETED;
        e.head_to_index->new_file.id = git_oid{};
        e.head_to_index->new_file.mode = 0;
      } else {
        e.head_to_index.reset();
      }
      // The file's content is not in the index either: unless it is gone, all of it is an
      // unstaged addition.
      if ((e.status & GIT_STATUS_WT_DELETED) == 0) {
        StatusFile file{.path = path, .id = git_oid{}, .mode = 0};
        e.status &= ~kWorkTreeBits;
        e.index_to_workdir = StatusDelta{GIT_DELTA_ADDED, file, file};
      }
    }
    return e.status == 0 && !e.intent_to_add;
  });
  return {};
}

// Example: an intent-to-add entry with INDEX_NEW (0x1) becomes WT_MODIFIED (0x100); a null entry
// leaves status as it is.
unsigned int git_file_status(unsigned int status, const git_index_entry* entry) {
  if (entry == nullptr) return status;
  if (skips_worktree(*entry)) status &= ~kWorkTreeBits;
  if (intent_to_add(*entry) && (status & GIT_STATUS_WT_DELETED) == 0) {
    status = (status & ~kStagedBits) | GIT_STATUS_WT_MODIFIED;
  }
  return status;
}

std::optional<std::string> external_filter(git_repository* repo, git_config* config,
                                           const char* path) {
  const char* value = nullptr;
  if (git_attr_get(&value, repo, 0, path, "filter") != 0 ||
      git_attr_value(value) != GIT_ATTR_VALUE_STRING) {
    return std::nullopt;
  }
  const std::string driver = value;
  const std::string prefix = "filter." + driver + ".";
  // Only whether the key exists counts; its value is not read.
  auto set = [&](const std::string& key) {
    git_config_entry* entry = nullptr;
    if (git_config_get_entry(&entry, config, key.c_str()) != 0) return false;
    git_config_entry_free(entry);
    return true;
  };
  int required = 0;
  if (set(prefix + "clean") || set(prefix + "smudge") || set(prefix + "process") ||
      (git_config_get_bool(&required, config, (prefix + "required").c_str()) == 0 &&
       required != 0)) {
    return driver;
  }
  return std::nullopt;
}

std::optional<EngineMessage> unreadable_index(const GitError& error) {
  static constexpr std::string_view kPrefix = "unsupported mandatory extension: '";
  if (!error.message.starts_with(kPrefix)) return std::nullopt;
  // The four characters after the prefix name the extension; a shorter message gives a shorter
  // view that matches neither name.
  const std::string_view extension = std::string_view(error.message).substr(kPrefix.size(), 4);
  if (extension == "sdir") {
    return EngineMessage{
        "the repository's index is a sparse index, which cannot be read here; run `git "
        "sparse-checkout reapply --no-sparse-index` in the repository to make it a full index"};
  }
  if (extension == "link") {
    return EngineMessage{
        "the repository's index is split in two files, which cannot be read here; run `git "
        "config core.splitIndex false` and then `git update-index --no-split-index` in the "
        "repository to join them"};
  }
  return std::nullopt;
}

}  // namespace brisenvolt::repo
