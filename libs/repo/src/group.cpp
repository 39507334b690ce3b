#include "brisenvolt/repo/group.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "brisenvolt/core/path.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "classify.hpp"
#include "git.hpp"
#include "head_tree.hpp"
#include "status_read.hpp"
#include "walk.hpp"

namespace brisenvolt::repo {
namespace {

std::expected<std::string, EngineError> canonical(const std::string& path) {
  if (!git::passable(path)) {
    return std::unexpected<EngineError>(OsError{0, "file name contained an unexpected NUL byte"});
  }
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) return std::unexpected<EngineError>(os_error(errno));
  return std::string(resolved.get());
}

core::RepoRef make_ref(const std::string& id, const std::string& path, core::RepoKind kind) {
  return core::RepoRef{.id = id,
                       .path = path,
                       .display_name = core::lossy_utf8(core::last_component(path)),
                       .kind = kind};
}

// The change lists print patches, which read every object the changed entries name; a missing
// one fails them. Checking that the objects exist finds that without printing. Only then are the
// change lists made, so that the child fails exactly when, and as, they do.
std::expected<void, EngineError> objects_readable(git_repository* repo, const std::string& found,
                                                  const std::vector<git_oid>& objects) {
  if (objects.empty()) return {};
  git_odb* raw = nullptr;
  if (int rc = git_repository_odb(&raw, repo); rc != 0) return git::fail(rc);
  git::Odb odb(raw);
  for (const git_oid& id : objects) {
    if (git_odb_exists(odb.get(), &id) == 1) continue;
    auto diff = read_repo_diff(found);
    if (!diff) return std::unexpected(diff.error());
    break;
  }
  return {};
}

// One status list gives both the counts and `dirty`: the change lists put every classified entry
// with a flag in exactly the lists counted here, and the summary is dirty exactly when the list has
// an entry. HEAD's tree is still looked up, and the objects the diffs would read are checked,
// because the change lists fail when those cannot be read.
std::expected<GroupChild, EngineError> read_child(const std::string& found) {
  // Opened as this folder's own repository: discovery would climb from a broken ".git" into
  // the enclosing work tree and report that repository under this folder's name.
  auto repo = git::open_repo_here(found);
  if (!repo) return std::unexpected(repo.error());
  GroupChild child;
  child.status = read_status_without_dirty(repo->get(), found);
  auto status = classify_status(repo->get());
  if (!status) return std::unexpected(status.error());
  if (auto tree = head_tree(repo->get()); !tree) return std::unexpected(tree.error());
  if (auto readable = objects_readable(repo->get(), found, status->objects); !readable) {
    return std::unexpected(readable.error());
  }
  child.status.dirty = !status->entries.empty();
  for (const auto& e : status->entries) {
    if (e.conflicted) {
      ++child.changes.conflicted;
    } else if (e.untracked) {
      ++child.changes.untracked;
      child.changes.staged += e.staged ? 1 : 0;
    } else {
      child.changes.staged += e.staged ? 1 : 0;
      child.changes.unstaged += e.unstaged ? 1 : 0;
    }
  }
  child.repo = make_ref(child.status.id, found, core::RepoKind::Repo);
  return child;
}

}  // namespace

std::expected<GroupSnapshot, EngineError> group_snapshot(const std::string& path) {
  auto root = canonical(path);
  if (!root) return std::unexpected(root.error());

  std::vector<std::string> found;
  if (auto walked = find_repos(*root, *root, found); !walked) {
    return std::unexpected(walked.error());
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return core::compare_paths(a, b) < 0;
  });

  GroupSnapshot snapshot;
  snapshot.root = make_ref(core::lossy_utf8(*root), *root, core::RepoKind::Group);
  snapshot.repos.reserve(found.size());
  for (const auto& folder : found) {
    auto child = read_child(folder);
    if (!child) return std::unexpected(child.error());
    snapshot.totals.staged += child->changes.staged;
    snapshot.totals.unstaged += child->changes.unstaged;
    snapshot.totals.untracked += child->changes.untracked;
    snapshot.totals.conflicted += child->changes.conflicted;
    snapshot.dirty_repos += child->status.dirty ? 1 : 0;
    snapshot.repos.push_back(std::move(*child));
  }
  return snapshot;
}

}  // namespace brisenvolt::repo
