// The real commands in their lanes: which lane each command takes, and what the page sees when
// they run side by side.

#include "bridge/lanes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "brisenvolt/json/parse.hpp"
#include "real_endpoint.hpp"
#include "support.hpp"
#include "test_names.hpp"

namespace brisenvolt::host {
namespace {
namespace fs = std::filesystem;

// The lane of the table's row for `name`; an unknown name orders nothing.
Lane lane_of(std::string_view name, const Payload& p) {
  const Command* command = find_command(command_table(), name);
  return command != nullptr ? command_lane(*command, p) : Lane{};
}

TEST(CommandLane, EachCommandTakesItsLane) {
  const struct {
    const char* name;
    const char* payload;
    Lane lane;
  } cases[] = {
      {"repo_status", R"({"path":"/w/a"})", {"path:/w/a", false}},
      {"repo_diff", R"({"path":"/w/a"})", {"path:/w/a", false}},
      {"commit_repo", R"({"path":"/w/a","message":"m"})", {"path:/w/a", false}},
      {"discard_repo_files", R"({"path":"/w/a","relativePaths":[]})", {"path:/w/a", false}},
      {"sync_repo_changes", R"({"path":"/w/a"})", {"path:/w/a", true}},
      {"publish_repo_branch", R"({"path":"/w/a"})", {"path:/w/a", true}},
      {"repo_group_snapshot", R"({"path":"/w"})", {"path:/w", false}},
      // The same text is the same lane; another spelling of the folder is another lane.
      {"repo_status", R"({"path":"/w/a/"})", {"path:/w/a/", false}},
      // Store commands share one lane, whatever their path: register_repo, import_theme_file.
      {"register_repo", R"({"path":"/w/a"})", {"store", false}},
      {"import_theme_file", R"({"path":"/t.json"})", {"store", false}},
      {"get_preferences", "{}", {"store", false}},
      {"set_preferences", R"({"preferences":{}})", {"store", false}},
      {"list_repos", "{}", {"store", false}},
      {"list_agents", "{}", {"agents", false}},
      // Orders nothing: ping, unknown names, and a path that cannot be read (it fails at once).
      {"ping", R"({"path":"/w/a"})", {}},
      {"repo_Status", R"({"path":"/w/a"})", {}},
      {"repo_status", R"({"path":7})", {}},
      {"sync_repo_changes", "{}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.payload);
    EXPECT_EQ(lane_of(c.name, payload(c.payload)), c.lane);
  }
  EXPECT_EQ(lane_of("repo_status", BytesPayload{}), Lane{});
}

// A repository reached through several texts: its root with and without a slash, a folder in
// it, a detour through . and .., a link, and a registered entry's canonical path.
struct Spellings {
  explicit Spellings(const fs::path& repo)
      : texts{repo.string(),
              repo.string() + "/",
              (repo / "sub").string(),
              repo.string() + "/./sub/..",
              (repo.parent_path() / (repo.filename().string() + "-link")).string(),
              fs::canonical(repo).string()} {
    write_file(repo / "sub" / ".keep", "");
    fs::create_directory_symlink(repo, texts[4]);
  }
  std::vector<std::string> texts;
};

TEST(CommandLane, EveryTextOfOneRepositoryTakesItsLane) {
  isolate_git_environment();
  TempDir dir;
  const auto repo = dir.path() / "r";
  init_repo(repo);
  commit_files(repo, {{"a.txt", "a\n"}});
  git(repo, {"worktree", "add", "-q", "-b", "side", (dir.path() / "wt").string()});
  init_repo(dir.path() / "other");
  const Spellings spellings(repo);
  const auto lane = [](const char* name, const std::string& path) {
    return lane_of(name, payload(testing::path_payload(path)));
  };

  const Lane own = lane("repo_status", repo.string());
  EXPECT_TRUE(own.key.starts_with("repo:")) << own.key;
  for (const auto& text : spellings.texts) {
    SCOPED_TRACE(text);
    for (const char* name : {"repo_status", "repo_diff", "stage_repo_file", "commit_all_repo"}) {
      EXPECT_EQ(lane(name, text), own) << name;
    }
    EXPECT_EQ(lane("sync_repo_changes", text), (Lane{own.key, true}));
  }
  // Another index, another lane: a linked worktree, another repository.
  EXPECT_NE(lane("repo_status", (dir.path() / "wt").string()), own);
  EXPECT_NE(lane("repo_status", (dir.path() / "other").string()), own);
  // Not in a repository: the text is the lane.
  EXPECT_EQ(lane("repo_status", (dir.path() / "none").string()),
            (Lane{"path:" + (dir.path() / "none").string(), false}));

  // The group snapshot: one lane per folder, however it is written.
  const Lane group = lane("repo_group_snapshot", dir.path().string());
  for (const auto& text : {dir.path().string() + "/", dir.path().string() + "/r/..",
                           fs::canonical(dir.path()).string()}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(lane("repo_group_snapshot", text), group);
  }
  EXPECT_NE(group, own);
}

// The real commands through the endpoint, with a configuration folder of the test's.
struct RealCommands : testing::RealEndpoint {
  explicit RealCommands(const fs::path& config) : RealEndpoint(testing::context_with(config)) {}
};

std::string path_args(const fs::path& p) { return testing::path_payload(p); }

TEST(Lanes, WhileASyncWaitsOnItsRemoteTheOtherLanesAreAnswered) {
  isolate_git_environment();
  TempDir dir;
  const auto bare = dir.path() / "remote.git";
  const auto slow = dir.path() / "slow";
  const auto other = dir.path() / "other";
  init_work_and_bare(slow, bare);
  git(slow, {"remote", "add", "origin", bare.string()});
  git(slow, {"push", "-q", "-u", "origin", "main"});
  git(slow, {"remote", "set-url", "origin", "fakehost:" + bare.string()});
  init_repo(other);
  commit_files(other, {{"b.txt", "b\n"}});
  const testing::FakeSsh ssh(dir.path());
  ::setenv("GIT_SSH_COMMAND", ssh.script.c_str(), 1);
  ::setenv("GIT_SSH_VARIANT", "simple", 1);

  {
    RealCommands commands(dir.path() / "config");
    commands.send("sync", "sync_repo_changes", path_args(slow));
    ASSERT_GT(ssh.wait_started(), 0) << "git never reached the remote";
    commands.send("status", "repo_status", path_args(other));
    commands.send("agents", "list_agents", "{}");
    commands.send("prefs", "get_preferences", "{}");
    // Behind the sync, in its lane, whatever text names the repository.
    commands.send("slow status", "repo_status", path_args(slow));
    const Spellings spellings(slow);
    for (const auto& text : spellings.texts)
      commands.send("slow " + text, "repo_diff", path_args(text));

    const auto status = commands.reply("status");
    EXPECT_TRUE(status.ok) << status.text;
    EXPECT_NE(status.text.find(R"("branch":"main")"), std::string::npos) << status.text;
    const auto agents = commands.reply("agents");
    EXPECT_TRUE(agents.ok && agents.text.starts_with("[")) << agents.text;
    const auto prefs = commands.reply("prefs");
    EXPECT_TRUE(prefs.ok && prefs.text.starts_with(R"({"themeId":"brisenvolt-default")"))
        << prefs.text;
    EXPECT_FALSE(commands.answered("sync"));
    EXPECT_FALSE(commands.answered("slow status"));
    for (const auto& text : spellings.texts)
      EXPECT_FALSE(commands.answered("slow " + text)) << text;

    ssh.let_through();
    EXPECT_EQ(commands.reply("sync"), (Reply{true, R"({"summary":"Synced main with origin"})"}));
    EXPECT_TRUE(commands.reply("slow status").ok);
    for (const auto& text : spellings.texts) EXPECT_TRUE(commands.reply("slow " + text).ok) << text;
  }
  ::unsetenv("GIT_SSH_COMMAND");
  ::unsetenv("GIT_SSH_VARIANT");
}

// Sent one after another without waiting, a read in the lane of a write sees it.
TEST(Lanes, AReadSentAfterAWriteSeesIt) {
  isolate_git_environment();
  TempDir dir;
  const auto repo = dir.path() / "r";
  init_repo(repo);
  commit_files(repo, {{"a.txt", "0\n"}});
  RealCommands commands(dir.path() / "config");
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    const auto n = std::to_string(i);
    write_file(repo / "a.txt", n + "\n");
    git(repo, {"add", "a.txt"});
    commands.send(
        "commit" + n, "commit_repo",
        R"({"path":)" + testing::json_text(repo.string()) + R"(,"message":"c)" + n + R"("})");
    commands.send("status" + n, "repo_status", path_args(repo));
    commands.send(
        "set" + n, "set_preferences",
        R"({"preferences":{"themeId":"nord","colorScheme":"dark","uiFont":{"family":"A","sizePx":1)" +
            n + R"(},"monoFont":{"family":"B","sizePx":13}}})");
    commands.send("get" + n, "get_preferences", "{}");

    const auto commit = commands.reply("commit" + n);
    ASSERT_TRUE(commit.ok) << commit.text;
    const auto committed = json::parse(commit.text);
    ASSERT_TRUE(committed);
    const auto* oid = committed->find("oid")->as_string();
    ASSERT_NE(oid, nullptr);
    const auto status = json::parse(commands.reply("status" + n).text);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status->find("head_short")->as_string(), oid->substr(0, 7));
    EXPECT_EQ(commands.reply("set" + n), (Reply{true, "null"}));
    const auto prefs = json::parse(commands.reply("get" + n).text);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(*prefs->find("uiFont")->find("sizePx")->as_unsigned(), 10u + i);
  }
}

// Stages sent without waiting, each through another text of one repository, with a read of the
// changes behind each one: no stage is lost, and each read sees every stage sent before it.
TEST(Lanes, StagesThroughEveryTextOfARepositoryLoseNothing) {
  isolate_git_environment();
  TempDir dir;
  const auto repo = dir.path() / "r";
  init_repo(repo);
  commit_files(repo, {{"a.txt", "0\n"}});
  const Spellings spellings(repo);
  const auto& texts = spellings.texts;
  constexpr int kFiles = 24;
  for (int i = 0; i < kFiles; ++i) {
    write_file(repo / ("f" + std::to_string(i) + ".txt"), "x\n");
  }
  RealCommands commands(dir.path() / "config");
  for (int i = 0; i < kFiles; ++i) {
    const auto n = std::to_string(i);
    commands.send("stage" + n, "stage_repo_file",
                  R"({"path":)" + testing::json_text(texts[i % texts.size()]) +
                      R"(,"relativePath":"f)" + n + R"(.txt"})");
    commands.send("diff" + n, "repo_diff", path_args(texts[(i + 1) % texts.size()]));
  }
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    const auto n = std::to_string(i);
    EXPECT_EQ(commands.reply("stage" + n), (Reply{true, "null"}));
    const auto diff = json::parse(commands.reply("diff" + n).text);
    ASSERT_TRUE(diff);
    std::set<std::string> staged;
    for (const auto& change : *diff->find("staged")->as_array()) {
      staged.insert(*change.find("path")->as_string());
    }
    for (int j = 0; j <= i; ++j) {
      EXPECT_TRUE(staged.contains("f" + std::to_string(j) + ".txt")) << "lost f" << j;
    }
  }
  const auto names = git_output(repo, {"diff", "--cached", "--name-only"});
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_NE(names.find("f" + std::to_string(i) + ".txt\n"), std::string::npos) << i;
  }
}

// At the first start after an upgrade, the page asks for the entries and the agents at once: both
// open the store, whose first opening imports the legacy registry file. Neither may fail.
TEST(Lanes, TheStoreLaneAndTheAgentsOpenTheStoreOneAtATime) {
  std::string legacy = R"({"repos":[)";
  for (int i = 0; i < 50; ++i) {
    legacy += (i ? "," : "") + std::string(R"({"id":"r)") + std::to_string(i) + R"(","path":"/r)" +
              std::to_string(i) + R"(","display_name":"R"})";
  }
  legacy += "]}";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    write_file(dir.path() / "config" / "repos.json", legacy);
    RealCommands commands(dir.path() / "config");
    commands.send("agents", "list_agents", "{}");
    commands.send("repos", "list_repos", "{}");
    const auto repos = commands.reply("repos");
    ASSERT_TRUE(repos.ok) << repos.text;
    EXPECT_EQ(json::parse(repos.text)->as_array()->size(), 50u);
    const auto agents = commands.reply("agents");
    ASSERT_TRUE(agents.ok) << agents.text;
  }
}

}  // namespace
}  // namespace brisenvolt::host
