#include "brisenvolt/repo/group.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "brisenvolt/core/path.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "classify.hpp"
#include "git.hpp"
#include "head_tree.hpp"
#include "status_read.hpp"
#include "walk.hpp"
#include "work_pool.hpp"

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
    const Lists lists = lists_of(e);
    child.changes.staged += lists.staged ? 1 : 0;
    child.changes.unstaged += lists.unstaged ? 1 : 0;
    child.changes.untracked += lists.untracked ? 1 : 0;
    child.changes.conflicted += lists.conflicted ? 1 : 0;
  }
  child.repo = make_ref(child.status.id, found, core::RepoKind::Repo);
  return child;
}

// Children read together hold about this many bytes of index files at most: each child's memory
// is about one and a half times its index, and one large repository's own work fills the pool by
// itself, while many small ones share it.
constexpr std::uintmax_t kIndexBytesTogether = 4u << 20;

// The children in path order, cut into runs read together: each run holds at least one child,
// and no more index bytes than kIndexBytesTogether otherwise. A repository whose index is not at
// ".git/index" counts as small.
std::vector<std::size_t> run_ends(const std::vector<std::string>& found) {
  std::vector<std::size_t> ends;
  std::uintmax_t together = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    struct stat st;
    const std::string index = found[i] + "/.git/index";
    const std::uintmax_t size =
        ::stat(index.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    if (i > 0 && together + size > kIndexBytesTogether) {
      ends.push_back(i);
      together = 0;
    }
    together += size;
  }
  ends.push_back(found.size());
  return ends;
}

// Reads every folder's child, on the process's work pool when threads is more than 1, which the
// children's own status work shares, so that children and their parts never multiply threads.
// Folders are handed out in path order, and none after a failed one is read, so every folder
// before the first failure has been read when the job is done: the first failure in path order
// is the one a reading one after another would meet.
std::expected<std::vector<GroupChild>, EngineError> read_children(
    const std::vector<std::string>& found, std::size_t threads) {
  std::vector<std::optional<std::expected<GroupChild, EngineError>>> read(found.size());
  std::atomic<std::size_t> first_failure{found.size()};
  const auto work = [&](std::size_t i) {
    if (i > first_failure.load()) return;
    read[i] = read_child(found[i]);
    if (*read[i]) return;
    std::size_t seen = first_failure.load();
    while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
    }
  };
  if (threads > 1) {
    std::size_t begin = 0;
    for (const std::size_t end : run_ends(found)) {
      if (begin > first_failure.load()) break;
      const WorkPool::Task run = [&](std::size_t, std::size_t i) { work(begin + i); };
      WorkPool::shared().run(end - begin, run);
      begin = end;
    }
  } else {
    const WorkPool::Task run = [&](std::size_t, std::size_t i) { work(i); };
    WorkPool(0).run(found.size(), run);
  }
  if (const std::size_t i = first_failure.load(); i < found.size()) {
    return std::unexpected(read[i]->error());
  }
  std::vector<GroupChild> children;
  children.reserve(found.size());
  for (auto& child : read) children.push_back(std::move(**child));
  return children;
}

}  // namespace

std::expected<GroupSnapshot, EngineError> group_snapshot(const std::string& path,
                                                         const GroupOptions& options) {
  auto root = canonical(path);
  if (!root) return std::unexpected(root.error());

  std::vector<std::string> found;
  if (auto walked = find_repos(*root, *root, found); !walked) {
    return std::unexpected(walked.error());
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return core::compare_paths(a, b) < 0;
  });

  auto children = read_children(found, std::max<std::size_t>(options.threads, 1));
  if (!children) return std::unexpected(children.error());
  GroupSnapshot snapshot;
  snapshot.root = make_ref(core::lossy_utf8(*root), *root, core::RepoKind::Group);
  snapshot.repos = *std::move(children);
  for (const auto& child : snapshot.repos) {
    snapshot.totals.staged += child.changes.staged;
    snapshot.totals.unstaged += child.changes.unstaged;
    snapshot.totals.untracked += child.changes.untracked;
    snapshot.totals.conflicted += child.changes.conflicted;
    snapshot.dirty_repos += child.status.dirty ? 1 : 0;
  }
  return snapshot;
}

}  // namespace brisenvolt::repo
