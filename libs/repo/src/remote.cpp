#include "remote.hpp"

#include <optional>
#include <span>
#include <string_view>

#include "brisenvolt/core/utf8.hpp"
#include "git.hpp"

namespace brisenvolt::repo {
namespace {

// The remote named by the current branch's configuration. Taken from libgit2 rather than cut out
// of the upstream's short name: "feature/base" may be a local branch, and a remote's own name may
// hold "/". A local upstream gives ".", which is no remote.
std::optional<std::string> upstream_remote(git_repository* repo) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo) != 0) return std::nullopt;
  git::Reference head(raw);
  if (git_reference_resolve(&raw, head.get()) != 0) return std::nullopt;
  git::Reference direct(raw);
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, direct.get(), GIT_OBJECT_COMMIT) != 0) return std::nullopt;
  git::Object commit(peeled);

  const char* shorthand = git_reference_shorthand(head.get());
  const std::string name = shorthand != nullptr && core::is_valid_utf8(shorthand) ? shorthand : "";
  if (!git::passable(name) || git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_LOCAL) != 0) {
    return std::nullopt;
  }
  git::Reference branch(raw);
  git::Buf remote;
  if (git_branch_upstream_remote(&remote.buf, repo, git_reference_name(branch.get())) != 0) {
    return std::nullopt;
  }
  std::string text(remote.buf.ptr, remote.buf.size);
  if (text == "." || !core::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::expected<std::string, EngineError> pick_remote(git_repository* repo) {
  const auto upstream = upstream_remote(repo);
  git::StrArray remotes;
  if (const int rc = git_remote_list(&remotes.arr, repo); rc != 0) return git::fail(rc);

  const auto names = std::span<char*>(remotes.arr.strings, remotes.arr.count);
  auto configured = [&](std::string_view wanted) {
    for (const char* n : names) {
      if (n != nullptr && wanted == n) return true;
    }
    return false;
  };
  // A configured upstream whose remote was since removed falls through to the list.
  if (upstream && configured(*upstream)) return *upstream;
  if (configured("origin")) return std::string("origin");
  for (const char* n : names) {
    if (n != nullptr && core::is_valid_utf8(n)) return std::string(n);
  }
  return std::unexpected<EngineError>(EngineMessage{"no git remote configured"});
}

}  // namespace brisenvolt::repo
