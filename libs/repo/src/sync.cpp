/*
 * Runs git itself to bring the current branch in step with its remote, or to publish it.
 * current_target opens the repository, requires HEAD to be a branch with a UTF-8 short name, picks
 * the remote, and refuses names git would take as options. sync_branch then pulls fast-forward
 * only and pushes, and publish_branch pushes with upstream tracking. Each stops at the first
 * failure of git.
 */
#include "brisenvolt/repo/sync.hpp"

#include <array>

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"
#include "remote.hpp"
#include "run_git.hpp"

namespace brisenvolt::repo {
namespace {

std::unexpected<EngineError> message(std::string text) {
  return std::unexpected<EngineError>(EngineMessage{std::move(text)});
}

// git reads any argument that begins with "-" as an option, wherever it stands; such a name
// could turn a push into something else entirely, so it never reaches git.
std::expected<void, EngineError> refuse_option_like(std::string_view what,
                                                    const std::string& name) {
  if (!name.starts_with('-')) return {};
  return message(std::string(what) +
                 " name begins with \"-\" and would be read by git as an option: " + name);
}

// The current local branch and the remote to use, with the repository kept open until git has
// run.
struct Target {
  git::Repository repo;
  std::string branch;
  std::string remote;
};

std::expected<Target, EngineError> current_target(const std::string& path,
                                                  std::string_view detached_text) {
  auto repo = git::open_repo(path);
  if (!repo) return std::unexpected(repo.error());
  git_reference* raw = nullptr;
  // An unborn or unreadable HEAD fails here with libgit2's error.
  if (const int rc = git_repository_head(&raw, repo->get()); rc != 0) return git::fail(rc);
  git::Reference head(raw);
  // Anything but a local branch, a detached HEAD among them, fails with the caller's text.
  if (git_reference_is_branch(head.get()) != 1) return message(std::string(detached_text));
  const char* shorthand = git_reference_shorthand(head.get());
  if (shorthand == nullptr || !core::is_valid_utf8(shorthand)) {
    return message("failed to resolve current branch");
  }
  // For refs/heads/main the short name is "main", the name passed to git.
  std::string branch = shorthand;
  auto remote = pick_remote(repo->get());
  if (!remote) return std::unexpected(remote.error());
  if (auto r = refuse_option_like("remote", *remote); !r) return std::unexpected(r.error());
  if (auto r = refuse_option_like("branch", branch); !r) return std::unexpected(r.error());
  return Target{std::move(*repo), std::move(branch), std::move(*remote)};
}

}  // namespace

std::expected<OperationSummary, EngineError> sync_branch(const std::string& path) {
  auto target = current_target(path, "cannot sync a detached HEAD");
  if (!target) return std::unexpected(target.error());
  // --ff-only makes the pull fail rather than merge when the branches have diverged, and the push
  // is then never run.
  const std::array<std::string, 4> pull = {"pull", "--ff-only", target->remote, target->branch};
  if (auto r = run_git(path, pull); !r) return std::unexpected(r.error());
  const std::array<std::string, 3> push = {"push", target->remote, target->branch};
  if (auto r = run_git(path, push); !r) return std::unexpected(r.error());
  // For example "Synced main with origin".
  return OperationSummary{"Synced " + target->branch + " with " + target->remote};
}

std::expected<OperationSummary, EngineError> publish_branch(const std::string& path) {
  auto target = current_target(path, "cannot publish a detached HEAD");
  if (!target) return std::unexpected(target.error());
  // -u records the remote's branch as the local branch's upstream.
  const std::array<std::string, 4> push = {"push", "-u", target->remote, target->branch};
  if (auto r = run_git(path, push); !r) return std::unexpected(r.error());
  return OperationSummary{"Published " + target->branch + " to " + target->remote};
}

}  // namespace brisenvolt::repo
