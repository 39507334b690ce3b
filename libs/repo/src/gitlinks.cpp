/*
 * Works out status for gitlinks, the commit entries that record submodules.
 * status_without_submodule_config lists status with submodules excluded, then builds entries
 * itself from HEAD's gitlinks, the index's stage-0 gitlinks and a look into each checked-out
 * submodule, and merges them in path order. gitlinks_in_work_tree instead loads chosen entries of
 * an IndexFile into a libgit2 index and asks libgit2's submodule lookup for each one's work-tree
 * change under diff.ignoreSubmodules. submodule_config_unreadable recognises a configuration error
 * that names .gitmodules.
 */
#include "gitlinks.hpp"

#include <strings.h>

#include <algorithm>
#include <map>
#include <string>

#include "git.hpp"
#include "head_tree.hpp"
#include "worktree_checks.hpp"

namespace brisenvolt::repo {
namespace {

// A gitlink's commit id and mode; the default, with zero id and mode 0, stands for the side of a
// delta where the path is absent.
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
  // The walk passes each entry's parent path with its trailing '/' (empty at the top), so an entry
  // lib under sub is keyed "sub/lib"; returning 0 keeps the walk going.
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
  // NO_SEARCH keeps a folder that is not itself a repository from finding the outer one; such a
  // folder, or a submodule without a readable HEAD, counts as unchanged, as does a failed listing.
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

using Submodule = git::Owner<git_submodule, git_submodule_free>;

// diff.ignoreSubmodules, which libgit2's status reads for every submodule; unset, each one's own
// setting holds.
std::expected<git_submodule_ignore_t, std::string> ignore_for_all(git_repository* repo) {
  git_config* raw = nullptr;
  if (int rc = git_repository_config_snapshot(&raw, repo); rc != 0) {
    return std::unexpected(git::last_error(rc).message);
  }
  const git::Config config(raw);
  git_buf value = GIT_BUF_INIT;
  const int rc = git_config_get_string_buf(&value, config.get(), "diff.ignoresubmodules");
  // Unset gives UNSPECIFIED, so each submodule's own ignore setting decides; a set value is
  // matched without regard to case, so "Dirty" gives IGNORE_DIRTY.
  if (rc == GIT_ENOTFOUND) return GIT_SUBMODULE_IGNORE_UNSPECIFIED;
  if (rc != 0) return std::unexpected(git::last_error(rc).message);
  const std::string text(value.ptr, value.size);
  git_buf_dispose(&value);
  static constexpr std::pair<const char*, git_submodule_ignore_t> kValues[] = {
      {"none", GIT_SUBMODULE_IGNORE_NONE},
      {"untracked", GIT_SUBMODULE_IGNORE_UNTRACKED},
      {"dirty", GIT_SUBMODULE_IGNORE_DIRTY},
      {"all", GIT_SUBMODULE_IGNORE_ALL}};
  for (const auto& [name, ignore] : kValues) {
    if (::strcasecmp(text.c_str(), name) == 0) return ignore;
  }
  // libgit2's list reads a value it does not know as "none", git refuses it: that rare state is
  // the list's to answer.
  return std::unexpected("invalid value for submodule 'ignore' property: '" + text + "'");
}

}  // namespace

std::expected<GitlinkDeltas, std::string> gitlinks_in_work_tree(
    git_repository* handle, git_index* own, const IndexFile& index,
    std::span<const std::uint32_t> entries) {
  GitlinkDeltas out;
  if (entries.empty()) return out;
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  // entries are positions in index.entries(); the paths are built once and reused by the index
  // entries and the submodule lookups below.
  for (const std::uint32_t e : entries) paths.emplace_back(index.entries()[e].path());
  // libgit2 reads each submodule's recorded commit from the handle's index.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const git_index_entry entry = index_entry_of(index.entries()[entries[k]], paths[k]);
    if (int rc = git_index_add(own, &entry); rc != 0) {
      return std::unexpected(git::last_error(rc).message);
    }
  }
  const auto ignore = ignore_for_all(handle);
  if (!ignore) return std::unexpected(ignore.error());
  // With ignore set to all, no gitlink reports a work-tree change, so no submodule is looked up.
  if (*ignore == GIT_SUBMODULE_IGNORE_ALL) return out;
  // As libgit2's work-tree diff reads a submodule's folder, one lookup each: its status, under
  // its ignore setting, and the commit checked out in it.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    git_submodule* raw = nullptr;
    const int rc = git_submodule_lookup(&raw, handle, paths[k].c_str());
    if (rc == GIT_EEXISTS) continue;  // libgit2 takes the folder for a repository of its own
    if (rc != 0) return std::unexpected(git::last_error(rc).message);
    const Submodule sub(raw);
    // When the global value is unset, a submodule set to ignore all is skipped before its status
    // is read.
    if (*ignore == GIT_SUBMODULE_IGNORE_UNSPECIFIED &&
        git_submodule_ignore(sub.get()) == GIT_SUBMODULE_IGNORE_ALL) {
      continue;
    }
    unsigned int status = 0;
    if (int st = git_submodule_status(&status, handle, git_submodule_name(sub.get()), *ignore);
        st != 0) {
      return std::unexpected(git::last_error(st).message);
    }
    const git_oid* checked_out = git_submodule_wd_id(sub.get());
    const git_oid none{};
    const IndexEntry& e = index.entries()[entries[k]];
    git_oid recorded;
    git_oid_fromraw(&recorded, e.id());
    // moved means the submodule folder is checked out and its commit differs from the recorded
    // one, with a missing checked-out id taken as all zeros. Because of it, a commit change still
    // yields a delta even when the status under the ignore setting reports the work tree
    // unmodified.
    const bool moved = (status & GIT_SUBMODULE_STATUS_IN_WD) != 0 &&
                       !git_oid_equal(&recorded, checked_out != nullptr ? checked_out : &none);
    if (GIT_SUBMODULE_STATUS_IS_WD_UNMODIFIED(status) && !moved) continue;
    const auto mode = static_cast<std::uint16_t>(GIT_FILEMODE_COMMIT);
    // The delta runs from the recorded commit to the checked-out one, which is zero when libgit2
    // knows none; both sides keep the gitlink mode.
    StatusDelta delta{
        .kind = GIT_DELTA_MODIFIED,
        .old_file = StatusFile{.path = paths[k], .id = recorded, .mode = mode},
        .new_file = StatusFile{.path = paths[k], .id = checked_out != nullptr ? *checked_out : none,
                               .mode = mode}};
    out.emplace_back(entries[k], std::move(delta));
  }
  return out;
}

bool submodule_config_unreadable(const EngineError& error) {
  // Matches only a GitError of the config class whose text mentions .gitmodules; every other error
  // kind gives false.
  const auto* git = std::get_if<GitError>(&error);
  return git != nullptr && git->klass == GIT_ERROR_CONFIG &&
         git->message.find(".gitmodules") != std::string::npos;
}

std::expected<std::vector<StatusEntry>, EngineError> status_without_submodule_config(
    git_repository* repo, unsigned int flags) {
  // Submodules are left out of libgit2's list, and an error from that listing is returned as is.
  auto listed = list_status(repo, flags | GIT_STATUS_OPT_EXCLUDE_SUBMODULES);
  if (!listed) return listed;
  auto in_head = head_links(repo);
  if (!in_head) return std::unexpected(in_head.error());
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, repo); rc != 0) return git::fail(rc);
  git::Index index(raw);

  std::map<std::string, Link> in_index;
  // Only stage-0 gitlinks count, so a conflicted submodule path gets no entry of its own here.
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
    // A gitlink absent from HEAD is a staged addition from an empty side; one whose id differs
    // from HEAD's is a staged modification; one equal to HEAD gets no staged delta.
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
      // The work-tree side carries a zero id, because the checked-out commit is not read here.
      entry.index_to_workdir = StatusDelta{GIT_DELTA_MODIFIED, file_of(path, link),
                                           file_of(path, Link{{}, GIT_FILEMODE_COMMIT})};
    }
    if (entry.status != 0) links.push_back(std::move(entry));
  }
  for (const auto& [path, link] : *in_head) {
    // A HEAD gitlink is a staged deletion only when the index holds nothing at that path at stage
    // 0; a path now held by an ordinary entry gets nothing from this loop.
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
    // Takes the index-side path: the staged delta's new path, or else the work-tree delta's old
    // path.
    return e.head_to_index ? e.head_to_index->new_file.path : e.index_to_workdir->old_file.path;
  };
  listed->insert(listed->end(), std::make_move_iterator(links.begin()),
                 std::make_move_iterator(links.end()));
  // Sorted by the byte order of the path; stable_sort keeps libgit2's own entries ahead of
  // appended ones with the same path.
  std::stable_sort(listed->begin(), listed->end(),
                   [&](const StatusEntry& a, const StatusEntry& b) { return path_of(a) < path_of(b); });
  return listed;
}

}  // namespace brisenvolt::repo
