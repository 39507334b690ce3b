#include "brisenvolt/repo/discard.hpp"

#include "git.hpp"
#include "pathspec.hpp"
#include "untracked.hpp"

namespace brisenvolt::repo {
namespace {

constexpr unsigned int kUntracked = 0x80;
constexpr unsigned int kWorkTreeChange = 0xF00;
constexpr unsigned int kConflicted = 0x8000;
constexpr unsigned int kForceExactPath = 0x2002;  // GIT_CHECKOUT_FORCE | DISABLE_PATHSPEC_MATCH

using Result = std::expected<void, EngineError>;

Result restore_from_index(git_repository* repo, const std::string& relative_path) {
  git_checkout_options opts;
  git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION);
  opts.checkout_strategy = kForceExactPath;
  std::string exact = relative_path;
  char* entries[] = {exact.data()};
  opts.paths = git_strarray{entries, 1};
  if (int rc = git_checkout_index(repo, nullptr, &opts); rc != 0) return git::fail(rc);
  return {};
}

Result discard_one(git_repository* repo, const std::string& workdir,
                   const std::string& relative_path) {
  if (auto refusal = refuse_repo_path(relative_path)) return std::unexpected(*refusal);
  unsigned int status = 0;
  if (int rc = git_status_file(&status, repo, relative_path.c_str()); rc != 0) {
    return git::fail(rc);
  }
  if ((status & kConflicted) != 0) {
    return std::unexpected<EngineError>(EngineMessage{"cannot discard conflicted file"});
  }
  if ((status & kUntracked) != 0) return remove_untracked(workdir, relative_path);
  if ((status & kWorkTreeChange) != 0) {
    if (auto cleared = clear_way_for_restore(workdir, relative_path); !cleared) return cleared;
    return restore_from_index(repo, relative_path);
  }
  return std::unexpected<EngineError>(EngineMessage{"no discardable unstaged changes for file"});
}

}  // namespace

std::expected<DiscardResult, EngineError> discard_files(
    const std::string& repo_path, const std::vector<std::string>& relative_paths) {
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir == nullptr) {
    return std::unexpected<EngineError>(EngineMessage{"repository has no working tree"});
  }
  const std::string root = workdir;

  DiscardResult result;
  for (const auto& relative_path : relative_paths) {
    if (auto r = discard_one(repo->get(), root, relative_path)) {
      result.discarded.push_back(relative_path);
    } else {
      result.failed.emplace_back(relative_path, display(r.error()));
    }
  }
  return result;
}

}  // namespace brisenvolt::repo
