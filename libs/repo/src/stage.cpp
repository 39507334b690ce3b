#include "brisenvolt/repo/stage.hpp"

#include <sys/stat.h>

#include <set>
#include <string_view>

#include "add.hpp"
#include "brisenvolt/core/path.hpp"
#include "git.hpp"
#include "git_rules.hpp"
#include "index_lock.hpp"
#include "pathspec.hpp"
#include "worktree.hpp"

namespace brisenvolt::repo {
namespace {

using Result = std::expected<void, EngineError>;

// git's refusal of a path that names nothing it could stage or unstage.
EngineMessage matches_nothing(std::string_view relative_path) {
  return EngineMessage{"repo path `" + std::string(relative_path) + "` matches no file"};
}

// A folder entry: the path itself (a tracked file may stand where the folder is now) and what
// is below it.
struct Folder {
  std::string exact;
  std::string prefix;
  bool holds(std::string_view path) const { return core::path_contains(exact, path); }
};

Folder folder_of(std::string_view relative_path) {
  std::string exact(relative_path);
  while (exact.size() > 1 && exact.back() == '/') exact.pop_back();
  return Folder{exact, exact + "/"};
}

bool in_index(git_index* index, const std::string& path) {
  std::size_t pos = 0;
  return git_index_find(&pos, index, path.c_str()) == 0;
}

// libgit2 reads the path list as patterns. The pattern finds the candidates, and only those
// that really are in the folder are taken. A name the pattern parser would cut or trim can only
// be found by walking everything.
Result stage_folder(const Adder& adder, git_index* index, const Folder& folder) {
  // The folder's own path and the folders above it may hold files in the index.
  if (auto r = clear_conflicts(index, folder.prefix, false); !r) return r;
  if (adder.nested_repository(folder.exact)) return adder.add_path(folder.exact);
  const bool mangled = folder.prefix.find_first_of("\n\r\t") != std::string::npos;
  auto added = adder.add_all(mangled ? std::string("*") : literal_pathspec(folder.prefix),
                             [&](std::string_view path) { return folder.holds(path); }, false);
  if (!added) return std::unexpected(added.error());
  // git stages nothing of a folder that holds paths outside the sparse checkout's definition.
  if (!added->empty()) return std::unexpected<EngineError>(outside_sparse_checkout(added->front()));
  return {};
}

Result stage_path(git_repository* repo, git_index* index, const std::string& workdir,
                  const std::string& relative_path) {
  auto adder = Adder::of(repo, index);
  if (!adder) return std::unexpected(adder.error());
  const Folder folder = folder_of(relative_path);
  // Before anything else: libgit2 would read a path in the git folder as ignored and say nothing.
  if (auto refused = adder->refusal(relative_path, false)) return std::unexpected(*refused);
  auto type = entry_type(workdir, folder.exact);
  if (!type) return std::unexpected(type.error());
  if (!*type && !in_index(index, folder.exact) && !has_entries_below(index, folder.prefix)) {
    return std::unexpected<EngineError>(matches_nothing(relative_path));
  }
  if (relative_path.ends_with('/')) return stage_folder(*adder, index, folder);
  if (!*type) {
    // Gone from the work tree: its deletion is staged, a folder's for everything below it.
    if (!in_index(index, relative_path) && has_entries_below(index, folder.prefix)) {
      return stage_folder(*adder, index, folder);
    }
    if (auto refused = adder->refusal(relative_path, false)) return std::unexpected(*refused);
    if (int rc = git_index_remove_bypath(index, relative_path.c_str()); rc != 0) {
      return git::fail(rc);
    }
    return {};
  }
  if (**type == S_IFDIR) {
    const git_index_entry* e = git_index_get_bypath(index, relative_path.c_str(), 0);
    if (e == nullptr || e->mode != GIT_FILEMODE_COMMIT) {
      return stage_folder(*adder, index, folder_of(relative_path));
    }
  } else if (!in_index(index, relative_path)) {
    int ignored = 0;
    if (int rc = git_ignore_path_is_ignored(&ignored, repo, relative_path.c_str()); rc != 0) {
      return git::fail(rc);
    }
    if (ignored) return {};
  }
  if (auto refused = adder->refusal(relative_path, true)) return std::unexpected(*refused);
  if (auto r = clear_conflicts(index, relative_path, true); !r) return r;
  return adder->add_path(relative_path);
}

// Sets the index entry of path back to tree's: its conflict is resolved to that version, and an
// entry the tree does not have is removed.
Result reset_entry(git_index* index, git_tree* tree, const std::string& path) {
  git_tree_entry* raw = nullptr;
  const int found = git_tree_entry_bypath(&raw, tree, path.c_str());
  if (found != 0 && found != GIT_ENOTFOUND) return git::fail(found);
  git::TreeEntry entry(raw);
  if (!entry || git_tree_entry_type(entry.get()) == GIT_OBJECT_TREE) {
    if (int rc = git_index_remove_bypath(index, path.c_str()); rc != 0) return git::fail(rc);
    return {};
  }
  if (int rc = git_index_conflict_remove(index, path.c_str()); rc != 0 && rc != GIT_ENOTFOUND) {
    return git::fail(rc);
  }
  if (auto r = clear_conflicts(index, path, true); !r) return r;
  const git_oid* id = git_tree_entry_id(entry.get());
  const auto mode = static_cast<std::uint32_t>(git_tree_entry_filemode(entry.get()));
  // An entry that already matches keeps its cached file data; one added with intent to add holds
  // no content, whatever its id.
  const git_index_entry* current = git_index_get_bypath(index, path.c_str(), 0);
  if (current != nullptr && current->mode == mode && git_oid_equal(&current->id, id) &&
      !intent_to_add(*current)) {
    return {};
  }
  git_index_entry fresh{};
  fresh.mode = mode;
  // As git's reset keeps it: an entry outside the sparse checkout stays outside.
  if (current != nullptr && skips_worktree(*current)) {
    fresh.flags_extended = GIT_INDEX_ENTRY_SKIP_WORKTREE;
  }
  git_oid_cpy(&fresh.id, id);
  fresh.path = path.c_str();
  if (int rc = git_index_add(index, &fresh); rc != 0) return git::fail(rc);
  return {};
}

// Every path in the folder whose index entry differs from tree's.
std::expected<std::set<std::string>, EngineError> staged_in_folder(git_repository* repo,
                                                                   git_tree* tree, git_index* index,
                                                                   const Folder& folder) {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  git_diff* raw = nullptr;
  if (int rc = git_diff_tree_to_index(&raw, repo, tree, index, &opts); rc != 0) {
    return git::fail(rc);
  }
  git::Diff diff(raw);
  std::set<std::string> paths;
  const std::size_t count = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    for (const char* p : {d->old_file.path, d->new_file.path}) {
      if (p != nullptr && folder.holds(p)) paths.insert(p);
    }
  }
  return paths;
}

Result unstage_path(git_repository* repo, git_tree* tree, git_index* index,
                    const std::string& relative_path) {
  bool is_folder = relative_path.ends_with('/');
  if (!is_folder) {
    git_tree_entry* raw = nullptr;
    const int found = git_tree_entry_bypath(&raw, tree, relative_path.c_str());
    if (found != 0 && found != GIT_ENOTFOUND) return git::fail(found);
    git::TreeEntry entry(raw);
    const bool indexed = in_index(index, relative_path);
    const bool below = has_entries_below(index, folder_of(relative_path).prefix);
    if (!entry && !indexed && !below) {
      return std::unexpected<EngineError>(matches_nothing(relative_path));
    }
    is_folder = entry ? git_tree_entry_type(entry.get()) == GIT_OBJECT_TREE : !indexed && below;
  }
  if (!is_folder) return reset_entry(index, tree, relative_path);
  auto paths = staged_in_folder(repo, tree, index, folder_of(relative_path));
  if (!paths) return std::unexpected(paths.error());
  for (const auto& p : *paths) {
    if (auto r = reset_entry(index, tree, p); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<void, EngineError> stage_file(const std::string& repo_path,
                                            const std::string& relative_path) {
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  if (auto refusal = refuse_repo_path(relative_path)) return std::unexpected(*refusal);
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir == nullptr) {
    return std::unexpected<EngineError>(EngineMessage{"repository has no working tree"});
  }
  auto write = IndexWrite::begin(repo->get());
  if (!write) return std::unexpected(write.error());
  if (auto r = stage_path(repo->get(), write->index(), workdir, relative_path); !r) return r;
  return write->finish();
}

std::expected<void, EngineError> unstage_file(const std::string& repo_path,
                                              const std::string& relative_path) {
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  if (auto refusal = refuse_repo_path(relative_path)) return std::unexpected(*refusal);
  if (GitFolders::of(repo->get()).hold(relative_path)) {
    return std::unexpected<EngineError>(inside_git_folder(relative_path));
  }

  git_reference* raw_head = nullptr;
  if (int rc = git_repository_head(&raw_head, repo->get()); rc != 0) return git::fail(rc);
  git::Reference head(raw_head);
  git_object* raw_commit = nullptr;
  if (int rc = git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT); rc != 0) {
    return git::fail(rc);
  }
  git::Object commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (int rc = git_commit_tree(&raw_tree, reinterpret_cast<git_commit*>(commit.get())); rc != 0) {
    return git::fail(rc);
  }
  git::Tree tree(raw_tree);

  auto write = IndexWrite::begin(repo->get());
  if (!write) return std::unexpected(write.error());
  if (auto r = unstage_path(repo->get(), tree.get(), write->index(), relative_path); !r) return r;
  return write->finish();
}

}  // namespace brisenvolt::repo
