/*
 * Stages work-tree content into a libgit2 index the way git add does. Adder::of reads the
 * configuration snapshot, the git folders and the sparse checkout once, and every later call reads
 * them from the Adder. For one path, refusal is asked first and add_path stages it. add_all hands
 * git_index_add_all a callback that shares a Walk record with it. The callback skips refused
 * paths, collects nested repositories and untracked paths outside the sparse checkout, and adds
 * ordinary files itself after clearing file/folder conflicts. Once the walk is done, the collected
 * nested repositories are recorded as gitlinks.
 */
#include "add.hpp"

#include <sys/stat.h>

#include <vector>

#include "git.hpp"

namespace brisenvolt::repo {
namespace {

EngineMessage filtered_only_by_git(std::string_view path, std::string_view driver) {
  return EngineMessage{"repo path `" + std::string(path) + "` goes through the filter `" +
                       std::string(driver) +
                       "`, which only the git program runs: stage it with git"};
}

}  // namespace

EngineMessage outside_sparse_checkout(std::string_view path) {
  return EngineMessage{"repo path `" + std::string(path) +
                       "` lies outside the sparse checkout and is not staged"};
}

bool has_entries_below(git_index* index, const std::string& prefix) {
  std::size_t pos = 0;
  return git_index_find_prefix(&pos, index, prefix.c_str()) == 0;
}

// For "a/b/c" as a file: any stage's entry named "a" or "a/b" is removed, and then, if entries
// begin with "a/b/c/", that folder is removed at stages 0 to 3.
std::expected<void, EngineError> clear_conflicts(git_index* index, const std::string& path,
                                                 bool as_file) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    for (int stage = 0; stage <= 3; ++stage) {
      if (git_index_get_bypath(index, folder.c_str(), stage) == nullptr) continue;
      if (int rc = git_index_remove(index, folder.c_str(), stage); rc != 0) return git::fail(rc);
    }
  }
  // A folder entry, or a file with nothing below it, needs no removal below the path.
  if (!as_file || !has_entries_below(index, path + "/")) return {};
  for (int stage = 0; stage <= 3; ++stage) {
    if (int rc = git_index_remove_directory(index, path.c_str(), stage); rc != 0) {
      return git::fail(rc);
    }
  }
  return {};
}

std::expected<Adder, EngineError> Adder::of(git_repository* repo, git_index* index) {
  git_config* raw = nullptr;
  // A snapshot, so each later filter lookup reads one fixed view of the configuration.
  if (int rc = git_repository_config_snapshot(&raw, repo); rc != 0) return git::fail(rc);
  git::Config config(raw);
  SparseCheckout sparse = SparseCheckout::of(repo, config.get());
  return Adder(repo, index, std::move(config), GitFolders::of(repo), std::move(sparse));
}

std::optional<EngineError> Adder::refusal(const std::string& relative_path, bool present) const {
  if (folders_.hold(relative_path)) return inside_git_folder(relative_path);
  const git_index_entry* entry = git_index_get_bypath(index_, relative_path.c_str(), 0);
  // A tracked entry marked skip-worktree is refused by its flag, whatever the sparse patterns say;
  // the patterns decide only for untracked paths.
  if (entry != nullptr && skips_worktree(*entry)) return outside_sparse_checkout(relative_path);
  if (entry == nullptr && sparse_.outside(relative_path)) {
    return outside_sparse_checkout(relative_path);
  }
  // A deleted file has no content to filter, so the filter check applies only when the file is
  // there.
  if (!present) return std::nullopt;
  if (auto driver = external_filter(repo_, config_.get(), relative_path.c_str())) {
    return filtered_only_by_git(relative_path, *driver);
  }
  return std::nullopt;
}

std::expected<void, EngineError> Adder::add_nested(const std::string& folder) const {
  const std::string full = std::string(git_repository_workdir(repo_)) + folder;
  git_repository* raw = nullptr;
  if (int rc = git_repository_open_ext(&raw, full.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
      rc != 0) {
    return git::fail(rc);
  }
  git::Repository nested(raw);
  git_oid head;
  // A repository with an unborn HEAD has no commit to point a gitlink at.
  if (git_reference_name_to_id(&head, nested.get(), "HEAD") != 0) {
    return std::unexpected<EngineError>(
        EngineMessage{"repo path `" + folder +
                      "/` is a git repository of its own without a commit checked out"});
  }
  git_index_entry entry{};
  entry.mode = GIT_FILEMODE_COMMIT;
  entry.id = head;
  // The entry borrows folder's buffer just for the git_index_add call.
  entry.path = folder.c_str();
  if (int rc = git_index_add(index_, &entry); rc != 0) return git::fail(rc);
  return {};
}

bool Adder::nested_repository(const std::string& folder) const {
  const std::string full = std::string(git_repository_workdir(repo_)) + folder;
  struct stat st;
  // lstat keeps a link to a folder from counting; ".git" may be a file or a folder. A folder the
  // index already has goes through git_index_add_bypath instead.
  return ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::lstat((full + "/.git").c_str(), &st) == 0 &&
         git_index_get_bypath(index_, folder.c_str(), 0) == nullptr;
}

std::expected<void, EngineError> Adder::add_path(const std::string& relative_path) const {
  if (nested_repository(relative_path)) return add_nested(relative_path);
  // Assume-unchanged entries count as already staged, whatever the work tree holds.
  if (const git_index_entry* e = git_index_get_bypath(index_, relative_path.c_str(), 0);
      e != nullptr && (e->flags & GIT_INDEX_ENTRY_VALID) != 0) {
    return {};
  }
  if (int rc = git_index_add_bypath(index_, relative_path.c_str()); rc != 0) return git::fail(rc);
  return {};
}

std::expected<std::vector<std::string>, EngineError> Adder::add_all(
    const std::string& pattern, const std::function<bool(std::string_view)>& wanted,
    bool skip_empty_nested) const {
  struct Walk {
    const Adder& adder;
    const std::function<bool(std::string_view)>& wanted;
    std::vector<std::string> nested;
    std::optional<EngineError> failure;
    std::vector<std::string> outside;
  } walk{*this, wanted, {}, {}, {}};
  auto each = [](const char* path, const char*, void* payload) -> int {
    auto& w = *static_cast<Walk*>(payload);
    const std::string_view p = path;
    // libgit2's add_all callback adds the path on 0, skips it on a positive value and stops the
    // whole add on a negative one.
    if (!w.wanted(p) || w.adder.folders_.hold(p)) return 1;
    const git_index_entry* e = git_index_get_bypath(w.adder.index_, path, 0);
    if (e != nullptr && skips_worktree(*e)) return 1;
    if (e == nullptr && w.adder.sparse_.outside(p)) {
      w.outside.emplace_back(p);
      return 1;
    }
    // libgit2 gives a repository nested in the work tree as a folder it cannot add.
    if (p.ends_with('/')) {
      // Recorded without the trailing "/"; the gitlinks are made only after the walk.
      w.nested.emplace_back(p.substr(0, p.size() - 1));
      return 1;
    }
    struct stat st;
    const std::string full = std::string(git_repository_workdir(w.adder.repo_)) + path;
    // Gone from the work tree, or a folder in a file's place: libgit2 removes the entry (the
    // folder's files come by themselves).
    if (::lstat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    if (auto driver = external_filter(w.adder.repo_, w.adder.config_.get(), path)) {
      w.failure = filtered_only_by_git(p, *driver);
      return -1;
    }
    // Added here rather than by libgit2, which would keep the entries below a file that takes a
    // folder's place, and would lose the system's text of a failed write.
    const std::string added(p);
    // Conflicts are cleared before the add, since the index may not hold a file and entries below
    // it at once.
    auto done = clear_conflicts(w.adder.index_, added, true);
    if (done) done = w.adder.add_path(added);
    if (!done) {
      w.failure = done.error();
      return -1;
    }
    // Already added here, so libgit2 is told to skip it.
    return 1;
  };
  std::string spec = pattern;
  // git_strarray takes mutable pointers, so the pattern is copied into spec.
  char* entries[] = {spec.data()};
  const git_strarray paths{entries, 1};
  const int rc = git_index_add_all(index_, &paths, GIT_INDEX_ADD_DEFAULT, each, &walk);
  // The callback's own error is checked first; otherwise the abort would surface only as libgit2's
  // return code.
  if (walk.failure) return std::unexpected(*walk.failure);
  if (rc != 0) return git::fail(rc);
  for (const auto& folder : walk.nested) {
    auto added = add_nested(folder);
    // With skip_empty_nested, only an EngineMessage is passed over (add_nested makes one for a
    // repository without a commit); any other failure still ends the add.
    if (!added && !(skip_empty_nested && std::holds_alternative<EngineMessage>(added.error()))) {
      return std::unexpected(added.error());
    }
  }
  return walk.outside;
}

}  // namespace brisenvolt::repo
