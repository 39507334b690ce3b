#include "brisenvolt/repo/stage.hpp"

#include "git.hpp"
#include "pathspec.hpp"

namespace brisenvolt::repo {
namespace {

// An empty path would stage or reset the whole work tree; a NUL would cut the path short.
std::optional<EngineMessage> refuse_pathspec(const std::string& relative_path) {
  if (relative_path.empty()) return EngineMessage{"repo path should not be empty"};
  if (!git::passable(relative_path)) return EngineMessage{std::string(kNulText)};
  return std::nullopt;
}

}  // namespace

std::expected<void, EngineError> stage_file(const std::string& repo_path,
                                            const std::string& relative_path) {
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  if (auto refusal = refuse_pathspec(relative_path)) return std::unexpected(*refusal);
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, repo->get()); rc != 0) return git::fail(rc);
  git::Index index(raw);

  std::string spec = literal_pathspec(relative_path);
  char* entries[] = {spec.data()};
  const git_strarray paths{entries, 1};
  if (int rc = git_index_add_all(index.get(), &paths, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr);
      rc != 0) {
    return git::fail(rc);
  }
  if (int rc = git_index_write(index.get()); rc != 0) return git::fail(rc);
  return {};
}

std::expected<void, EngineError> unstage_file(const std::string& repo_path,
                                              const std::string& relative_path) {
  auto repo = git::open_repo(repo_path);
  if (!repo) return std::unexpected(repo.error());
  if (auto refusal = refuse_pathspec(relative_path)) return std::unexpected(*refusal);

  git_reference* raw_head = nullptr;
  if (int rc = git_repository_head(&raw_head, repo->get()); rc != 0) return git::fail(rc);
  git::Reference head(raw_head);
  git_object* raw_commit = nullptr;
  if (int rc = git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT); rc != 0) {
    return git::fail(rc);
  }
  git::Object commit(raw_commit);

  std::string spec = literal_pathspec(relative_path);
  char* entries[] = {spec.data()};
  const git_strarray paths{entries, 1};
  if (int rc = git_reset_default(repo->get(), commit.get(), &paths); rc != 0) return git::fail(rc);
  return {};
}

}  // namespace brisenvolt::repo
