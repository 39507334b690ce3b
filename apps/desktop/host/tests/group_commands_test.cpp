/*
 * Runs repo_group_snapshot over a temporary folder tree and compares the whole compact JSON reply.
 * The root is described by its path and folder name as kind "group". Each repository found beneath
 * it carries its own status and change counts, and totals and dirty_repos sum over those
 * repositories. Each test calls isolate_git_environment before creating repositories.
 */
#include <gtest/gtest.h>

#include "brisenvolt/json/writer.hpp"
#include "support.hpp"
#include "test_names.hpp"

namespace brisenvolt::host {
namespace {
namespace fs = std::filesystem;

// A group holding only an empty subfolder lists no repos, and every total is zero.
TEST(GroupCommands, SnapshotJson) {
  isolate_git_environment();
  TempDir dir;
  const auto root = dir.path() / "group";
  fs::create_directories(root / "empty");
  EXPECT_EQ(call("repo_group_snapshot", payload(path_payload(root))),
            (Reply{true, R"({"root":{"id":")" + root.string() + R"(","path":")" + root.string() +
                             R"(","display_name":"group","kind":"group"},"repos":[],)"
                             R"("totals":{"staged":0,"unstaged":0,"untracked":0,"conflicted":0},)"
                             R"("dirty_repos":0})"}));

  // One committed file plus one new file gives a dirty repository with untracked 1. The repo id
  // has a trailing slash while its path does not.
  const auto repo = root / "r";
  init_repo(repo);
  commit_files(repo, {{"a.txt", "a\n"}});
  write_file(repo / "new.txt", "n");
  // head_short is expected to be the first seven characters of the full commit id.
  auto head = git(repo, {"rev-parse", "HEAD"}).substr(0, 7);
  EXPECT_EQ(
      call("repo_group_snapshot", payload(path_payload(root))),
      (Reply{true, R"({"root":{"id":")" + root.string() + R"(","path":")" + root.string() +
                       R"(","display_name":"group","kind":"group"},"repos":[{"repo":{"id":")" +
                       repo.string() + R"(/","path":")" + repo.string() +
                       R"(","display_name":"r","kind":"repo"},"status":{"id":")" + repo.string() +
                       R"(/","branch":"main","head_short":")" + head +
                       R"(","dirty":true,"ahead":null,"behind":null,"upstream":null},)"
                       R"("changes":{"staged":0,"unstaged":0,"untracked":1,"conflicted":0}}],)"
                       R"("totals":{"staged":0,"unstaged":0,"untracked":1,"conflicted":0},)"
                       R"("dirty_repos":1})"}));
}

TEST(GroupCommands, Errors) {
  isolate_git_environment();
  TempDir dir;
  EXPECT_EQ(call("repo_group_snapshot", payload("{}")).text,
            "invalid args `path` for command `repo_group_snapshot`: command repo_group_snapshot "
            "missing required key path");
  // A missing root passes the operating system's error text straight through as a failed reply.
  EXPECT_EQ(call("repo_group_snapshot", payload(path_payload(dir.path() / "missing"))),
            (Reply{false, "No such file or directory (os error 2)"}));
  // The snapshot is built, but a found folder whose name is not UTF-8 cannot be written.
  init_repo(dir.path() / "caf\xE9");
  EXPECT_EQ(call("repo_group_snapshot", payload(path_payload(dir.path()))),
            (Reply{false, "JSON error: path contains invalid UTF-8 characters"}));
}

}  // namespace
}  // namespace brisenvolt::host
