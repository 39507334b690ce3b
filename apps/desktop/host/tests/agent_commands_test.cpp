/*
 * Tests list_agents. It fails when the config folder is unknown or its store cannot load. A
 * running process that looks like an agent is reported, in ascending pid order, with the
 * registered repos and groups that enclose its working directory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "brisenvolt/json/parse.hpp"
#include "brisenvolt/store/repos.hpp"
#include "child.hpp"
#include "test_names.hpp"
#include "support.hpp"

namespace brisenvolt::host {
namespace {


// With no context the folder cannot be resolved. In the second case the expected text is taken
// from store::load_repos itself, so the test follows the store's wording.
TEST(AgentCommands, ListAgentsFailsBeforeSampling) {
  EXPECT_EQ(call("list_agents", payload("{}")),
            (Reply{false, "failed to resolve app config dir: unknown path"}));

  // A configuration "folder" that is a file: the store cannot open its database.
  TempDir dir;
  const auto not_a_folder = dir.path() / "file";
  write_file(not_a_folder, "x");
  const auto expected = store::load_repos(not_a_folder);
  ASSERT_FALSE(expected);
  EXPECT_EQ(call("list_agents", payload("{}"), context_with(not_a_folder)),
            (Reply{false, expected.error().text}));
}

TEST(AgentCommands, ListAgentsAttachesRegisteredEntries) {
  TempDir dir;
  const auto config = dir.path() / "config";
  const auto group = dir.path() / "ws";
  const auto repo = group / "app";
  std::filesystem::create_directories(repo / "src");
  // The folder is registered with flag true and the repo inside it with flag false, matching the
  // "group" and "repo" kinds expected below. The agent's cwd, repo/src, lies inside both.
  ASSERT_TRUE(store::add_repo(config, group.string(), true));
  ASSERT_TRUE(store::add_repo(config, repo.string(), false));

  const auto node = shell_named(dir.path(), "node");
  // The command line ends in @openai/codex, which the expected entry reports as kind "codex". The
  // sleep keeps the child alive through the call.
  Child agent(node, {"node", "-c", "sleep 60", "@openai/codex"}, repo / "src");
  ASSERT_GT(agent.pid(), 0);
  // Let the shell finish starting, so that start-up work does not make it generating.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto reply = call("list_agents", payload("{}"), context_with(config));
  ASSERT_TRUE(reply.ok) << reply.text;
  const auto list = json::parse(reply.text);
  ASSERT_TRUE(list && list->as_array());

  // Other agents may run on this machine: check the order of all, and ours as written.
  std::uint64_t previous = 0;
  bool found = false;
  for (const auto& item : *list->as_array()) {
    // The pids must rise strictly across every listed agent, not only ours.
    const auto pid = *item.find("pid")->as_unsigned();
    EXPECT_GT(pid, previous);
    previous = pid;
    found = found || pid == static_cast<std::uint64_t>(agent.pid());
  }
  ASSERT_TRUE(found) << reply.text;
  const auto pid = std::to_string(agent.pid());
  const auto g = group.string(), r = repo.string();
  const auto ours =
      R"j({"id":"pid-)j" + pid + R"j(","kind":"codex","display_name":"Codex (pid )j" + pid +
      R"j()","pid":)j" + pid + R"j(,"cwd":")j" + r +
      R"j(/src","command_line":"node -c sleep 60 @openai/codex","targets":)j"
      R"j({"repos":[{"id":")j" +
      r + R"j(","path":")j" + r + R"j(","display_name":"app","kind":"repo"}],"groups":[{"id":")j" +
      g + R"j(","path":")j" + g +
      R"j(","display_name":"ws","kind":"group"}]},"status":"idle","parent_id":null})j";
  // Our entry is matched as one exact substring, with cwd repo/src, status idle and a null parent.
  const auto at = reply.text.find(ours);
  ASSERT_NE(at, std::string::npos) << reply.text;
  // The characters on either side must be array delimiters, so the match is a whole element rather
  // than part of a longer one.
  EXPECT_TRUE(reply.text[at - 1] == '[' || reply.text[at - 1] == ',');
  EXPECT_TRUE(reply.text[at + ours.size()] == ']' || reply.text[at + ours.size()] == ',');
}

}  // namespace
}  // namespace brisenvolt::host
