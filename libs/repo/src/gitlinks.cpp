#include "gitlinks.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "git.hpp"
#include "head_tree.hpp"
#include "pathspec.hpp"
#include "worktree_checks.hpp"

namespace brisenvolt::repo {
namespace {

struct Link {
  git_oid id{};
  std::uint16_t mode = 0;
};

// HEAD's gitlinks by path.
std::expected<std::map<std::string, Link>, EngineError> head_links(git_repository* repo) {
  std::map<std::string, Link> out;
  auto tree = head_tree(repo);
  if (!tree) return std::unexpected(tree.error());
  if (!*tree) return out;
  auto each = [](const char* root, const git_tree_entry* entry, void* payload) -> int {
    if (git_tree_entry_filemode(entry) != GIT_FILEMODE_COMMIT) return 0;
    auto& links = *static_cast<std::map<std::string, Link>*>(payload);
    links[std::string(root) + git_tree_entry_name(entry)] =
        Link{*git_tree_entry_id(entry), GIT_FILEMODE_COMMIT};
    return 0;
  };
  if (int rc = git_tree_walk(tree->get(), GIT_TREEWALK_PRE, each, &out); rc != 0) {
    return git::fail(rc);
  }
  return out;
}

// The submodule checked out at path differs from the commit the index records: another commit,
// or changes of its own (untracked files included, as git counts them by default). A submodule
// that is not checked out is unchanged.
bool changed_in_work_tree(git_repository* repo, const std::string& path, const git_oid& recorded) {
  const std::string folder = std::string(git_repository_workdir(repo)) + path;
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return false;
  }
  git::Repository sub(raw);
  git_oid head;
  if (git_reference_name_to_id(&head, sub.get(), "HEAD") != 0) return false;
  if (!git_oid_equal(&head, &recorded)) return true;
  auto listed = list_status(sub.get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED);
  return listed && !listed->empty();
}

StatusFile file_of(const std::string& path, const Link& link) {
  return StatusFile{.path = path, .id = link.id, .mode = link.mode};
}

// The status bit of a work-tree delta, as libgit2's status sets it.
unsigned int work_tree_status(git_delta_t kind) {
  switch (kind) {
    case GIT_DELTA_MODIFIED:
      return GIT_STATUS_WT_MODIFIED;
    case GIT_DELTA_DELETED:
      return GIT_STATUS_WT_DELETED;
    case GIT_DELTA_TYPECHANGE:
      return GIT_STATUS_WT_TYPECHANGE;
    default:
      return 0;
  }
}

}  // namespace

std::expected<std::vector<std::pair<std::uint32_t, StatusDelta>>, std::string> gitlinks_in_work_tree(
    git_repository* handle, git_index* own, const IndexFile& index,
    std::span<const std::uint32_t> entries) {
  std::vector<std::pair<std::uint32_t, StatusDelta>> out;
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const std::uint32_t e : entries) paths.emplace_back(index.entries()[e].path());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const git_index_entry entry = index_entry_of(index.entries()[entries[k]], paths[k]);
    if (int rc = git_index_add(own, &entry); rc != 0) return std::unexpected(git::last_error(rc).message);
  }
  std::vector<const std::string*> sorted;
  for (const std::string& p : paths) sorted.push_back(&p);
  // The flags of libgit2's status for the work tree's side, untracked files aside.
  for (std::vector<char*>& spec : exact_path_lists(sorted)) {
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    opts.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    opts.pathspec = git_strarray{spec.data(), spec.size()};
    git_diff* raw = nullptr;
    if (int rc = git_diff_index_to_workdir(&raw, handle, own, &opts); rc != 0) {
      return std::unexpected(git::last_error(rc).message);
    }
    git::Diff diff(raw);
    for (std::size_t d = 0, n = git_diff_num_deltas(diff.get()); d < n; ++d) {
      const git_diff_delta* delta = git_diff_get_delta(diff.get(), d);
      const char* path = delta->old_file.path != nullptr ? delta->old_file.path : "";
      const auto at = std::lower_bound(paths.begin(), paths.end(), std::string_view(path));
      if (work_tree_status(delta->status) == 0 || at == paths.end() || *at != path) {
        return std::unexpected(std::string(path) + ": a gitlink's change that status does not name");
      }
      out.emplace_back(entries[at - paths.begin()], delta_of(*delta));
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

unsigned int gitlink_status(const StatusDelta& delta) {
  return work_tree_status(static_cast<git_delta_t>(delta.kind));
}

bool submodule_config_unreadable(const EngineError& error) {
  const auto* git = std::get_if<GitError>(&error);
  return git != nullptr && git->klass == GIT_ERROR_CONFIG &&
         git->message.find(".gitmodules") != std::string::npos;
}

std::expected<std::vector<StatusEntry>, EngineError> status_without_submodule_config(
    git_repository* repo, unsigned int flags) {
  auto listed = list_status(repo, flags | GIT_STATUS_OPT_EXCLUDE_SUBMODULES);
  if (!listed) return listed;
  auto in_head = head_links(repo);
  if (!in_head) return std::unexpected(in_head.error());
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, repo); rc != 0) return git::fail(rc);
  git::Index index(raw);

  std::map<std::string, Link> in_index;
  for (std::size_t i = 0, n = git_index_entrycount(index.get()); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index.get(), i);
    if (e->mode == GIT_FILEMODE_COMMIT && GIT_INDEX_ENTRY_STAGE(e) == 0) {
      in_index[e->path] = Link{e->id, GIT_FILEMODE_COMMIT};
    }
  }
  std::vector<StatusEntry> links;
  for (const auto& [path, link] : in_index) {
    StatusEntry entry;
    const auto head = in_head->find(path);
    if (head == in_head->end()) {
      entry.status |= GIT_STATUS_INDEX_NEW;
      entry.head_to_index = StatusDelta{GIT_DELTA_ADDED, file_of(path, {}), file_of(path, link)};
    } else if (!git_oid_equal(&head->second.id, &link.id)) {
      entry.status |= GIT_STATUS_INDEX_MODIFIED;
      entry.head_to_index =
          StatusDelta{GIT_DELTA_MODIFIED, file_of(path, head->second), file_of(path, link)};
    }
    if (changed_in_work_tree(repo, path, link.id)) {
      entry.status |= GIT_STATUS_WT_MODIFIED;
      entry.index_to_workdir = StatusDelta{GIT_DELTA_MODIFIED, file_of(path, link),
                                           file_of(path, Link{{}, GIT_FILEMODE_COMMIT})};
    }
    if (entry.status != 0) links.push_back(std::move(entry));
  }
  for (const auto& [path, link] : *in_head) {
    if (in_index.contains(path) || git_index_get_bypath(index.get(), path.c_str(), 0) != nullptr) {
      continue;
    }
    StatusEntry entry;
    entry.status = GIT_STATUS_INDEX_DELETED;
    entry.head_to_index = StatusDelta{GIT_DELTA_DELETED, file_of(path, link), file_of(path, {})};
    links.push_back(std::move(entry));
  }
  if (links.empty()) return listed;

  auto path_of = [](const StatusEntry& e) -> const std::string& {
    return e.head_to_index ? e.head_to_index->new_file.path : e.index_to_workdir->old_file.path;
  };
  listed->insert(listed->end(), std::make_move_iterator(links.begin()),
                 std::make_move_iterator(links.end()));
  std::stable_sort(listed->begin(), listed->end(),
                   [&](const StatusEntry& a, const StatusEntry& b) { return path_of(a) < path_of(b); });
  return listed;
}

}  // namespace brisenvolt::repo
