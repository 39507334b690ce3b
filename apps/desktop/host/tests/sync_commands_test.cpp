#include <gtest/gtest.h>

#include "brisenvolt/json/writer.hpp"
#include "fixture.hpp"
#include "support.hpp"

namespace brisenvolt::host {
namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::git;
using brisenvolt::testing::TempDir;
using testing::call;
using testing::path_payload;
using testing::payload;

TEST(SyncCommands, ArgumentErrors) {
  for (const char* name : {"sync_repo_changes", "publish_repo_branch"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, payload("{}")).text, std::string("invalid args `path` for command `") +
                                                  name + "`: command " + name +
                                                  " missing required key path");
    EXPECT_EQ(call(name, payload(R"({"path":7})")).text,
              std::string("invalid args `path` for command `") + name +
                  "`: invalid type: integer `7`, expected a string");
  }
}

TEST(SyncCommands, RepliesTheSummaryOrTheEngineText) {
  brisenvolt::testing::isolate_git_environment();
  TempDir dir;
  const auto bare = dir.path() / "remote.git";
  const auto work = dir.path() / "work";
  git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
  brisenvolt::testing::init_repo(work);
  brisenvolt::testing::commit_files(work, {{"a.txt", "a\n"}});

  EXPECT_EQ(call("publish_repo_branch", payload(path_payload(work))),
            (Reply{false, "no git remote configured"}));
  git(work, {"remote", "add", "origin", bare.string()});
  EXPECT_EQ(call("publish_repo_branch", payload(path_payload(work))),
            (Reply{true, R"({"summary":"Published main to origin"})"}));
  EXPECT_EQ(call("sync_repo_changes", payload(path_payload(work))),
            (Reply{true, R"({"summary":"Synced main with origin"})"}));
  const auto outside = dir.path() / "plain";
  fs::create_directories(outside);
  EXPECT_EQ(call("sync_repo_changes", payload(path_payload(outside))),
            (Reply{false, "path is not a git repository: " + outside.string()}));
}

}  // namespace
}  // namespace brisenvolt::host
