/*
 * Builds the work tree's status list without libgit2's status walk, or refuses with a CoreRefusal
 * so the caller can list status another way. core_status first refuses settings and index states
 * it cannot answer exactly. It then runs the work-tree scan on the pool while comparing HEAD with
 * the index on the calling thread. A second pool pass hashes entries and checks untracked names
 * while submodules are read on the calling thread. The sides are then merged by path, and paths in
 * the repository's own git folders are dropped before a last check that the index did not change.
 */
#include "status_core.hpp"

#include <algorithm>
#include <optional>

#include "core_config.hpp"
#include "git.hpp"
#include "git_rules.hpp"
#include "gitlinks.hpp"
#include "head_compare.hpp"
#include "index_file.hpp"
#include "index_folders.hpp"
#include "worktree_checks.hpp"
#include "worktree_scan.hpp"

namespace brisenvolt::repo {
namespace {

using Reason = CoreRefusal::Reason;

std::unexpected<CoreRefusal> refuse(Reason reason, std::string detail) {
  return std::unexpected(CoreRefusal{reason, std::move(detail)});
}

// Split and sparse indexes, and an index that changed while it was read, keep reasons of their
// own; every other read failure is the general Index refusal.
Reason reason_of(IndexError::Kind kind) {
  switch (kind) {
    case IndexError::Kind::SplitIndex:
      return Reason::SplitIndex;
    case IndexError::Kind::SparseIndex:
      return Reason::SparseIndex;
    case IndexError::Kind::Changed:
      return Reason::IndexChanged;
    default:
      return Reason::Index;
  }
}

// Only the four modes git writes pass. core_status refuses any other mode as InvalidPath before
// the folders are built, so later steps see only these.
bool written_by_git(std::uint32_t mode) {
  return mode == file_mode::kFile || mode == file_mode::kExecutable || mode == file_mode::kLink ||
         mode == file_mode::kGitlink;
}

git_oid oid_of(const std::uint8_t* raw) {
  git_oid oid;
  git_oid_fromraw(&oid, raw);
  return oid;
}

StatusFile indexed(const IndexEntry& e) {
  return StatusFile{.path = std::string(e.path()),
                    .id = oid_of(e.id()),
                    .mode = static_cast<std::uint16_t>(e.mode())};
}

// The work tree's side: the id stays zero unless one was hashed. Callers pass mode 0 for a file
// that is gone, or for a side that carries only the path.
StatusFile work_tree(std::string path, std::uint32_t mode, const git_oid* id = nullptr) {
  StatusFile f{.path = std::move(path), .id = {}, .mode = static_cast<std::uint16_t>(mode)};
  if (id != nullptr) f.id = *id;
  return f;
}

StatusEntry workdir_entry(unsigned int status, int kind, StatusFile old_file, StatusFile new_file,
                          bool intent_to_add = false) {
  return StatusEntry{
      .status = status,
      .intent_to_add = intent_to_add,
      .head_to_index = std::nullopt,
      .index_to_workdir = StatusDelta{kind, std::move(old_file), std::move(new_file)}};
}

// The work tree's side of each entry, in libgit2's order for that side: by the index's path, then
// by the kind of change.
std::vector<StatusEntry> workdir_side(const IndexFile& index, const IndexFolders& folders,
                                      const ScanResult& scanned, const ChecksResult* checked,
                                      const GitlinkDeltas& links) {
  std::vector<StatusEntry> out;
  const auto& entries = index.entries();
  // m and l only move forward, so each lookup below finds an entry's item only when
  // checked->modified and links run in the same ascending entry order as scanned.checks.
  std::size_t m = 0;
  std::size_t l = 0;
  for (const EntryCheck& c : scanned.checks) {
    const IndexEntry& e = entries[c.entry];
    const std::string path(e.path());
    switch (c.check) {
      case Check::Modified:
        out.push_back(workdir_entry(GIT_STATUS_WT_MODIFIED, GIT_DELTA_MODIFIED, indexed(e),
                                    work_tree(path, c.mode)));
        break;
      case Check::Hash:
      case Check::ModeChanged:
        // Hashed: listed when the content differs, or the mode did, with the work tree's id.
        while (checked != nullptr && m < checked->modified.size() &&
               checked->modified[m].first < c.entry) {
          ++m;
        }
        if (checked != nullptr && m < checked->modified.size() &&
            checked->modified[m].first == c.entry) {
          out.push_back(workdir_entry(GIT_STATUS_WT_MODIFIED, GIT_DELTA_MODIFIED, indexed(e),
                                      work_tree(path, c.mode, &checked->modified[m].second)));
        } else if (c.check == Check::ModeChanged) {
          out.push_back(workdir_entry(GIT_STATUS_WT_MODIFIED, GIT_DELTA_MODIFIED, indexed(e),
                                      work_tree(path, c.mode)));
        }
        break;
      case Check::Deleted:
        // An intent-to-add entry whose file is gone is git's ".D", of the empty file it names.
        out.push_back(workdir_entry(GIT_STATUS_WT_DELETED, GIT_DELTA_DELETED, indexed(e),
                                    work_tree(path, 0), e.intent_to_add()));
        break;
      case Check::TypeChange:
        out.push_back(workdir_entry(GIT_STATUS_WT_TYPECHANGE, GIT_DELTA_TYPECHANGE, indexed(e),
                                    work_tree(path, c.mode)));
        break;
      case Check::IntentToAdd:
        // git's ".A": the whole file is an unstaged addition, which no status bit of libgit2's
        // names; the engine reads it from the flag, and the delta carries only the path.
        out.push_back(
            workdir_entry(0, GIT_DELTA_ADDED, work_tree(path, 0), work_tree(path, 0), true));
        break;
      case Check::Gitlink:
        while (l < links.size() && links[l].first < c.entry) ++l;
        if (l < links.size() && links[l].first == c.entry) {
          out.push_back(StatusEntry{.status = GIT_STATUS_WT_MODIFIED,
                                    .intent_to_add = false,
                                    .head_to_index = std::nullopt,
                                    .index_to_workdir = links[l].second});
        }
        break;
      default:
        break;
    }
  }
  for (std::size_t u = 0; u < scanned.untracked.size(); ++u) {
    // listed is indexed as scanned.untracked stood when it was given to WorktreeChecks. With no
    // checks pass no untracked name is left, since core_status skips that pass only when untracked
    // is empty.
    if (checked == nullptr || !checked->listed[u]) continue;
    const Untracked& name = scanned.untracked[u];
    const std::string_view parent = folders.folders()[name.folder].path;
    // For example folder "src/lib" and name "a.c" give "src/lib/a.c", and a name in the root
    // folder, whose path is empty, stays "a.c".
    std::string path = (parent.empty() ? std::string() : std::string(parent) + "/") + name.name;
    // An untracked folder is one entry whose path ends in "/".
    if (name.mode == file_mode::kFolder) path += "/";
    out.push_back(workdir_entry(GIT_STATUS_WT_NEW, GIT_DELTA_UNTRACKED, work_tree(path, 0),
                                work_tree(path, name.mode)));
  }
  // Untracked entries were appended after every tracked one, so this sort moves them into path
  // order; equal paths go by delta kind, and stable_sort keeps pushed order for full ties.
  std::stable_sort(out.begin(), out.end(), [](const StatusEntry& a, const StatusEntry& b) {
    const auto& da = *a.index_to_workdir;
    const auto& db = *b.index_to_workdir;
    const int c = da.old_file.path.compare(db.old_file.path);
    return c != 0 ? c < 0 : da.kind < db.kind;
  });
  return out;
}

// Pairs the two sides by path, as libgit2's status does: an entry of both ORs their bits.
std::vector<StatusEntry> pair_sides(std::vector<StatusEntry> staged,
                                    std::vector<StatusEntry> workdir) {
  std::vector<StatusEntry> out;
  out.reserve(staged.size() + workdir.size());
  // A merge of two lists already in path order: i walks the staged side and j the work tree's, and
  // an equal path consumes one entry of each.
  std::size_t i = 0, j = 0;
  while (i < staged.size() || j < workdir.size()) {
    int c = 0;
    if (j == workdir.size()) {
      c = -1;
    } else if (i == staged.size()) {
      c = 1;
    } else {
      c = staged[i].head_to_index->new_file.path.compare(
          workdir[j].index_to_workdir->old_file.path);
    }
    if (c < 0) {
      out.push_back(std::move(staged[i++]));
    } else if (c > 0) {
      out.push_back(std::move(workdir[j++]));
    } else {
      // The merged entry keeps the work-tree delta and intent_to_add flag and takes the staged
      // delta, so a path staged and then edited again is one entry with both its INDEX_ and WT_
      // bits.
      StatusEntry both = std::move(workdir[j++]);
      both.status |= staged[i].status;
      both.head_to_index = std::move(staged[i++].head_to_index);
      out.push_back(std::move(both));
    }
  }
  return out;
}

// HEAD's tree as libgit2's status takes it: none before the first commit, and any other failure
// is the failure of the whole list.
std::expected<git::Tree, std::string> head_tree_of(git_repository* repo) {
  git_reference* raw_ref = nullptr;
  const int rc = git_repository_head(&raw_ref, repo);
  // Having no commit yet is not a failure: an empty git::Tree is returned, and its handle is what
  // compare_head receives.
  if (rc == GIT_ENOTFOUND || rc == GIT_EUNBORNBRANCH) return git::Tree();
  if (rc != 0) return std::unexpected(git::last_error(rc).message);
  git::Reference head(raw_ref);
  git_object* raw_tree = nullptr;
  if (const int peeled = git_reference_peel(&raw_tree, head.get(), GIT_OBJECT_TREE); peeled != 0) {
    return std::unexpected(git::last_error(peeled).message);
  }
  return git::Tree(reinterpret_cast<git_tree*>(raw_tree));
}

}  // namespace

std::expected<std::vector<StatusEntry>, CoreRefusal> core_status(git_repository* repo,
                                                                 const CoreOptions& options) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return refuse(Reason::Bare, "the repository has no work tree");
  auto config = read_core_config(repo);
  if (!config) return refuse(Reason::Config, config.error());
  if (config->ignore_case) return refuse(Reason::CaseInsensitive, "core.ignorecase is set");
  if (!config->symlinks) return refuse(Reason::NoSymlinks, "core.symlinks is off");

  // git_repository_path ends in "/", so appending "index" names the index file inside the git
  // folder.
  auto index = read_index_file(std::string(git_repository_path(repo)) + "index");
  if (!index) return refuse(reason_of(index.error().kind), describe(index.error()));
  // A conflicted entry or a mode git does not write refuses the whole list before any work starts,
  // so every later pass sees only stage-0 entries with known modes.
  for (const IndexEntry& e : index->entries()) {
    if (e.stage() != 0) {
      return refuse(Reason::Conflicts, "'" + std::string(e.path()) + "' is in conflict");
    }
    if (!written_by_git(e.mode())) {
      return refuse(Reason::InvalidPath, "'" + std::string(e.path()) + "' has an unknown mode");
    }
  }
  auto folders = IndexFolders::build(index->entries());
  if (!folders) return refuse(Reason::InvalidPath, folders.error());

  auto head = head_tree_of(repo);
  if (!head) return refuse(Reason::Head, head.error());

  WorkPool& pool = options.pool != nullptr ? *options.pool : WorkPool::shared();
  WorktreeScan scan(*index, *folders, *config, workdir, options.chunk);
  HeadCounts head_counts;
  std::optional<std::expected<std::vector<StatusEntry>, std::string>> staged;
  {
    const WorkPool::Task task = [&](std::size_t, std::size_t i) { scan.run(i); };
    // The scan starts before compare_head so that both overlap; scan.finish and the scan's counts
    // may be read only after job.wait returns.
    auto job = pool.start(scan.tasks(), task);
    // HEAD against the index on this thread while the pool checks the work tree.
    staged = compare_head(repo, head->get(), *index, &head_counts);
    job.wait();
  }
  ScanResult scanned = scan.finish();
  // The staged side is checked first, so a HEAD failure refuses as Head even when the scan was
  // also unsure.
  if (!*staged) return refuse(Reason::Head, staged->error());
  if (scanned.unsure) return refuse(Reason::WorkTree, *scanned.unsure);
  // A git folder of the repository's own that lies in its work tree under another name than
  // ".git" (a separate git folder, a linked work tree's): nothing in it is listed.
  const GitFolders git_folders = GitFolders::of(repo);
  // Names inside the repository's own git folders are erased before the checks pass, so they are
  // never checked against ignore rules nor listed.
  std::erase_if(scanned.untracked, [&](const Untracked& u) {
    const std::string_view parent = folders->folders()[u.folder].path;
    return git_folders.hold((parent.empty() ? std::string() : std::string(parent) + "/") + u.name);
  });

  std::vector<ToHash> to_hash;
  std::vector<std::uint32_t> gitlinks;
  // Hash and ModeChanged entries go to the checks pass with a flag saying the mode already
  // differs; gitlinks are kept apart for read_gitlinks.
  for (const EntryCheck& c : scanned.checks) {
    if (c.check == Check::Hash || c.check == Check::ModeChanged) {
      to_hash.push_back(ToHash{c.entry, c.check == Check::ModeChanged});
    } else if (c.check == Check::Gitlink) {
      gitlinks.push_back(c.entry);
    }
  }
  // Submodules are read on this thread while the pool checks the rest, on a handle of its own.
  auto read_gitlinks = [&]() -> std::expected<GitlinkDeltas, std::string> {
    if (gitlinks.empty()) return GitlinkDeltas{};
    // One slot gives a repository handle of its own, so repo stays on the calling thread alone
    // while the pool runs.
    SlotHandles own(repo, *index, 1);
    std::string error;
    git_repository* handle = own.get(0, error);
    if (handle == nullptr) return std::unexpected(error);
    return gitlinks_in_work_tree(handle, own.index(0), *index, gitlinks);
  };
  std::optional<std::expected<GitlinkDeltas, std::string>> links;
  std::optional<ChecksResult> checked;
  // With nothing to hash and no untracked name, the second pass is skipped and checked stays
  // empty.
  if (!to_hash.empty() || !scanned.untracked.empty()) {
    WorktreeChecks checks(repo, *index, *folders, *config, workdir, std::move(to_hash),
                          scanned.untracked, pool.workers() + 1);
    const WorkPool::Task task = [&](std::size_t slot, std::size_t i) { checks.run(slot, i); };
    {
      auto job = pool.start(checks.tasks(), task);
      links = read_gitlinks();
      job.wait();
    }
    checked = checks.finish();
    if (checked->unsure) {
      // A file that cannot be hashed as git would refuses as Content; any other doubt of the
      // checks refuses as WorkTree.
      return refuse(checked->unsure_of_content ? Reason::Content : Reason::WorkTree,
                    *checked->unsure);
    }
  }

  if (!links) links = read_gitlinks();
  if (!*links) return refuse(Reason::Submodules, links->error());
  auto listed = pair_sides(
      std::move(**staged),
      workdir_side(*index, *folders, scanned, checked ? &*checked : nullptr, **links));
  // Tracked entries under those git folders go too; an entry with no work-tree side is judged by
  // its staged path.
  std::erase_if(listed, [&](const StatusEntry& e) {
    return git_folders.hold(e.index_to_workdir ? e.index_to_workdir->old_file.path
                                               : e.head_to_index->new_file.path);
  });
  // An index replaced meanwhile may belong with another work tree: the list would mix the two.
  if (!index->unchanged()) return refuse(Reason::IndexChanged, "the index changed during the call");
  if (options.stats != nullptr) {
    *options.stats = CoreStats{
        .entries = index->entries().size(),
        .folders_listed = scanned.counts.listed,
        .lstats = scanned.counts.stated,
        .hashed = checked ? checked->counts.hashed : 0,
        .ignore_checks = checked ? checked->counts.ignore_checks : 0,
        .handles = checked ? checked->handles : 0,
        .trees_read = head_counts.trees_read,
        .trees_skipped = head_counts.trees_skipped,
        .tasks = scan.tasks(),
    };
  }
  // The index is moved out last, after the stats read its entry count, and only for a list that is
  // returned.
  if (options.index != nullptr) *options.index = std::move(*index);
  return listed;
}

}  // namespace brisenvolt::repo
