/*
 * Checks attach_agent_targets. It gives each agent the registered entries whose path contains the
 * agent's working folder, with repositories and groups in separate lists. Containment goes by path
 * components, as core::path_contains defines it, so text prefixes, trailing separators and doubled
 * separators do not decide. Matches are listed outermost first, and equal paths keep their store
 * order. The helpers build entries whose id defaults to their path, so that ids() shows which
 * entries matched.
 */
#include "brisenvolt/agents/targets.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::agents {
namespace {

using core::RepoKind;
using core::RepoRef;

// An id defaults to the path, so an expected list of paths doubles as a list of ids. The display
// name is "n" here, since matching only looks at the path.
RepoRef repo(std::string path, std::string id = "") {
  return {id.empty() ? path : id, path, "n", RepoKind::Repo};
}
RepoRef group(std::string path) { return {path, path, "n", RepoKind::Group}; }

AgentInfo agent_in(std::optional<std::string> cwd) {
  return AgentInfo{.id = "pid-1", .pid = 1, .cwd = std::move(cwd)};
}

std::vector<std::string> ids(const std::vector<RepoRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.id);
  return out;
}

TEST(Targets, AttachesEntriesThatContainTheWorkingDirectory) {
  const struct {
    const char* name;
    std::optional<std::string> cwd;
    std::vector<RepoRef> entries;
    std::vector<std::string> repos;
    std::vector<std::string> groups;
  } cases[] = {
      {"equal path", "/w/a", {repo("/w/a")}, {"/w/a"}, {}},
      {"folder below", "/w/a/src/x", {repo("/w/a")}, {"/w/a"}, {}},
      {"sibling with the same name prefix", "/w/a-old", {repo("/w/a")}, {}, {}},
      {"trailing separator on the cwd", "/w/a/", {repo("/w/a")}, {"/w/a"}, {}},
      {"trailing separator on the entry", "/w/a", {repo("/w/a/")}, {"/w/a/"}, {}},
      {"doubled separators", "/w//a//b", {repo("/w/a")}, {"/w/a"}, {}},
      {"dot-dot compared as written", "/w/b/../a", {repo("/w/a"), repo("/w/b")}, {"/w/b"}, {}},
      {"no cwd, even with an empty entry path", std::nullopt, {repo(""), group("/")}, {}, {}},
      {"empty entry path contains everything", "/x", {repo("")}, {""}, {}},
      {"nested repositories, outermost first whatever the store order",
       "/w/a/b/c",
       {repo("/w/a/b"), repo("/w/a"), repo("/w/a/b/c/d")},
       {"/w/a", "/w/a/b"},
       {}},
      {"equal components keep the store order",
       "/w/a/b",
       {repo("/w/a/", "second-listed-first"), repo("/w/a", "plain")},
       {"second-listed-first", "plain"},
       {}},
      {"repository inside a group",
       "/w/g/r/src",
       {group("/w/g"), repo("/w/g/r"), group("/w")},
       {"/w/g/r"},
       {"/w", "/w/g"}},
      {"no entry matches", "/elsewhere", {repo("/w/a"), group("/w")}, {}, {}},
  };
  // Each case attaches to a single agent with the case's cwd. ".." is not resolved, so "/w/b/../a"
  // lies inside "/w/b" and not inside "/w/a".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto agents = attach_agent_targets({agent_in(c.cwd)}, c.entries);
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(ids(agents[0].targets.repos), c.repos);
    EXPECT_EQ(ids(agents[0].targets.groups), c.groups);
  }
}

TEST(Targets, KeepsAgentsAndCopiesEntriesWhole) {
  std::vector<AgentInfo> agents = {agent_in("/w/a"), agent_in(std::nullopt), agent_in("/w/a/b")};
  agents[0].id = "pid-9";
  agents[1].id = "pid-3";
  agents[2].id = "pid-5";
  const RepoRef entry{"legacy-id", "/w/a", "Legacy Name", RepoKind::Repo};
  // Agents keep their input order and ids. A matched entry comes back equal to the stored one,
  // with its own id and display name, not rebuilt from its path.
  const auto out = attach_agent_targets(agents, std::vector{entry});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].id, "pid-9");
  EXPECT_EQ(out[1].id, "pid-3");
  EXPECT_EQ(out[2].id, "pid-5");
  EXPECT_EQ(out[0].targets.repos, std::vector{entry});
  // The agent has no cwd, so it gets no targets even though the entry exists.
  EXPECT_TRUE(out[1].targets.repos.empty());
  EXPECT_EQ(out[2].targets.repos, std::vector{entry});
}

}  // namespace
}  // namespace brisenvolt::agents
