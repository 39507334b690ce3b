#include "add.hpp"

#include <sys/stat.h>

#include <vector>

#include "git.hpp"

namespace brisenvolt::repo {
namespace {

EngineMessage filtered_only_by_git(std::string_view path, std::string_view driver) {
  return EngineMessage{"repo path `" + std::string(path) + "` goes through the filter `" +
                       std::string(driver) +
                       "`, which only the git program runs: stage it with git"};
}

EngineMessage outside_sparse_checkout(std::string_view path) {
  return EngineMessage{"repo path `" + std::string(path) +
                       "` lies outside the sparse checkout and is not staged"};
}

}  // namespace

std::expected<Adder, EngineError> Adder::of(git_repository* repo, git_index* index) {
  git_config* raw = nullptr;
  if (int rc = git_repository_config_snapshot(&raw, repo); rc != 0) return git::fail(rc);
  return Adder(repo, index, git::Config(raw), GitFolders::of(repo));
}

std::optional<EngineError> Adder::refusal(const std::string& relative_path, bool present) const {
  if (folders_.hold(relative_path)) return inside_git_folder(relative_path);
  const git_index_entry* entry = git_index_get_bypath(index_, relative_path.c_str(), 0);
  if (entry != nullptr && skips_worktree(*entry)) return outside_sparse_checkout(relative_path);
  if (!present) return std::nullopt;
  if (auto driver = external_filter(repo_, config_.get(), relative_path.c_str())) {
    return filtered_only_by_git(relative_path, *driver);
  }
  return std::nullopt;
}

std::expected<void, EngineError> Adder::add_nested(const std::string& folder) const {
  const std::string full = std::string(git_repository_workdir(repo_)) + folder;
  git_repository* raw = nullptr;
  if (int rc = git_repository_open_ext(&raw, full.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
      rc != 0) {
    return git::fail(rc);
  }
  git::Repository nested(raw);
  git_oid head;
  if (git_reference_name_to_id(&head, nested.get(), "HEAD") != 0) {
    return std::unexpected<EngineError>(
        EngineMessage{"repo path `" + folder +
                      "/` is a git repository of its own without a commit checked out"});
  }
  git_index_entry entry{};
  entry.mode = GIT_FILEMODE_COMMIT;
  entry.id = head;
  entry.path = folder.c_str();
  if (int rc = git_index_add(index_, &entry); rc != 0) return git::fail(rc);
  return {};
}

bool Adder::nested_repository(const std::string& folder) const {
  const std::string full = std::string(git_repository_workdir(repo_)) + folder;
  struct stat st;
  return ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::lstat((full + "/.git").c_str(), &st) == 0 &&
         git_index_get_bypath(index_, folder.c_str(), 0) == nullptr;
}

std::expected<void, EngineError> Adder::add_path(const std::string& relative_path) const {
  if (nested_repository(relative_path)) return add_nested(relative_path);
  if (int rc = git_index_add_bypath(index_, relative_path.c_str()); rc != 0) return git::fail(rc);
  return {};
}

std::expected<void, EngineError> Adder::add_all(
    const std::string& pattern, const std::function<bool(std::string_view)>& wanted,
    bool skip_empty_nested) const {
  struct Walk {
    const Adder& adder;
    const std::function<bool(std::string_view)>& wanted;
    std::vector<std::string> nested;
    std::optional<EngineError> failure;
  } walk{*this, wanted, {}, {}};
  auto each = [](const char* path, const char*, void* payload) -> int {
    auto& w = *static_cast<Walk*>(payload);
    const std::string_view p = path;
    if (!w.wanted(p) || w.adder.folders_.hold(p)) return 1;
    if (const git_index_entry* e = git_index_get_bypath(w.adder.index_, path, 0);
        e != nullptr && skips_worktree(*e)) {
      return 1;
    }
    // libgit2 gives a repository nested in the work tree as a folder it cannot add.
    if (p.ends_with('/')) {
      w.nested.emplace_back(p.substr(0, p.size() - 1));
      return 1;
    }
    struct stat st;
    const std::string full = std::string(git_repository_workdir(w.adder.repo_)) + path;
    if (::lstat(full.c_str(), &st) == 0) {
      if (auto driver = external_filter(w.adder.repo_, w.adder.config_.get(), path)) {
        w.failure = filtered_only_by_git(p, *driver);
        return -1;
      }
    }
    return 0;
  };
  std::string spec = pattern;
  char* entries[] = {spec.data()};
  const git_strarray paths{entries, 1};
  const int rc = git_index_add_all(index_, &paths, GIT_INDEX_ADD_DEFAULT, each, &walk);
  if (walk.failure) return std::unexpected(*walk.failure);
  if (rc != 0) return git::fail(rc);
  for (const auto& folder : walk.nested) {
    auto added = add_nested(folder);
    if (!added && !(skip_empty_nested && std::holds_alternative<EngineMessage>(added.error()))) {
      return added;
    }
  }
  return {};
}

}  // namespace brisenvolt::repo
