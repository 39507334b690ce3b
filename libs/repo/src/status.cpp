/*
 * Builds a RepoStatus and writes it as a JSON object. read_status_without_dirty takes the id from
 * the work-tree path, the branch and short head id from HEAD, and the upstream and ahead/behind
 * counts from the local branch's upstream. Each libgit2 failure there only leaves its fields
 * empty. read_repo_status opens the repository and adds the dirty flag from a status walk that
 * includes untracked files.
 */
#include "brisenvolt/repo/status.hpp"

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"
#include "status_read.hpp"
#include "status_walk.hpp"

namespace brisenvolt::repo {

RepoStatus read_status_without_dirty(git_repository* repo, const std::string& path) {
  RepoStatus status;
  const char* workdir = git_repository_workdir(repo);
  // A bare repository has no work tree, so the caller's path serves as the id.
  status.id = core::lossy_utf8(workdir != nullptr ? std::string_view(workdir) : path);

  std::optional<git_oid> local;
  {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) == 0) {
      git::Reference head(raw);
      const char* shorthand = git_reference_shorthand(head.get());
      // A detached HEAD or a non-UTF-8 name leaves branch empty, while head_short can still be
      // set.
      if (shorthand != nullptr && core::is_valid_utf8(shorthand) &&
          git_reference_is_branch(head.get()) == 1) {
        status.branch = shorthand;
      }
      if (const git_oid* target = git_reference_target(head.get())) {
        status.head_short = git::oid_hex(*target).substr(0, 7);
        local = *target;
      }
    }
  }

  // Upstream, ahead and behind are looked up only on a branch whose HEAD has a target.
  if (status.branch && local) {
    git_reference* raw_branch = nullptr;
    if (git_branch_lookup(&raw_branch, repo, status.branch->c_str(), GIT_BRANCH_LOCAL) == 0) {
      git::Reference branch(raw_branch);
      git_reference* raw_upstream = nullptr;
      if (git_branch_upstream(&raw_upstream, branch.get()) == 0) {
        git::Reference upstream(raw_upstream);
        const char* name = nullptr;
        if (git_branch_name(&name, upstream.get()) == 0 && name != nullptr &&
            core::is_valid_utf8(name)) {
          status.upstream = name;
        }
        if (const git_oid* target = git_reference_target(upstream.get())) {
          std::size_t ahead = 0, behind = 0;
          // ahead counts commits reachable from local but not from the upstream, and behind the
          // reverse; a failure leaves both empty.
          if (git_graph_ahead_behind(&ahead, &behind, repo, &*local, target) == 0) {
            status.ahead = ahead;
            status.behind = behind;
          }
        }
      }
    }
  }
  return status;
}

std::expected<RepoStatus, EngineError> read_repo_status(const std::string& path) {
  return read_repo_status(path, WalkOptions{});
}

std::expected<RepoStatus, EngineError> read_repo_status(const std::string& path,
                                                        const WalkOptions& walk) {
  auto repo = git::open_repo(path);
  if (!repo) return std::unexpected(repo.error());
  RepoStatus status = read_status_without_dirty(repo->get(), path);
  // A status list that cannot be made leaves the work tree clean, but an index that cannot be
  // read here would read as clean too: that fails with its text, as every command on it does.
  auto listed = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, walk);
  if (!listed && std::holds_alternative<EngineMessage>(listed.error())) {
    return std::unexpected(listed.error());
  }
  // dirty is true only when the list was made and holds at least one entry.
  status.dirty = listed && !listed->empty();
  return status;
}

void write_repo_status(json::Writer& out, const RepoStatus& s) {
  // Every key is always written, with null standing for an absent value.
  auto opt_text = [&](const std::optional<std::string>& v) {
    if (v) {
      out.string(*v);
    } else {
      out.null();
    }
  };
  auto opt_count = [&](const std::optional<std::uint64_t>& v) {
    if (v) {
      out.number(*v);
    } else {
      out.null();
    }
  };
  out.begin_object();
  out.key("id").string(s.id);
  out.key("branch");
  opt_text(s.branch);
  out.key("head_short");
  opt_text(s.head_short);
  out.key("dirty").boolean(s.dirty);
  out.key("ahead");
  opt_count(s.ahead);
  out.key("behind");
  opt_count(s.behind);
  out.key("upstream");
  opt_text(s.upstream);
  out.end_object();
}

}  // namespace brisenvolt::repo
