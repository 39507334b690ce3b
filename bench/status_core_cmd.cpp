// One status list of one repository, in one process, for the status core's benchmark to time:
//
//   status_core_cmd core|walk REPO [CALLS]
//
// prints the list's length and digest as JSON (the core adds its counts). With CALLS, the list is
// made that many times in the process, and the median time of one call is printed too: what a
// program that stays running pays for each call.
//
//   status_core_cmd status|diff REPO [libgit2]
//   status_core_cmd group FOLDER [libgit2]
//
// runs the engine's whole command once and prints its JSON (the group's counts only), as the
// page's poll would have it: for timing the command against git, one process each. With
// libgit2, the status is libgit2's list alone (the group always uses the core).

#include <git2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/group.hpp"
#include "brisenvolt/repo/status.hpp"
#include "git.hpp"
#include "status_core.hpp"
#include "status_read.hpp"
#include "status_digest.hpp"
#include "status_short_form.hpp"
#include "status_walk.hpp"

namespace {

using namespace brisenvolt;
using repo::testing::short_form;

struct Listed {
  std::vector<std::string> lines;
  std::size_t entries = 0;
  std::string counts;  // the core's, as JSON members
  std::string refused;
};

Listed list_once(git_repository* repo, bool core) {
  Listed out;
  if (core) {
    repo::CoreStats stats;
    auto listed = repo::core_status(repo, {.stats = &stats});
    if (!listed) {
      out.refused = listed.error().detail;
      return out;
    }
    out.entries = listed->size();
    for (const auto& e : *listed) {
      for (auto& l : short_form(e)) out.lines.push_back(std::move(l));
    }
    out.counts = ",\"index_entries\":" + std::to_string(stats.entries) +
                 ",\"lstats\":" + std::to_string(stats.lstats) +
                 ",\"folders\":" + std::to_string(stats.folders_listed) +
                 ",\"hashed\":" + std::to_string(stats.hashed) +
                 ",\"ignore_checks\":" + std::to_string(stats.ignore_checks) +
                 ",\"handles\":" + std::to_string(stats.handles) +
                 ",\"trees_read\":" + std::to_string(stats.trees_read) +
                 ",\"trees_skipped\":" + std::to_string(stats.trees_skipped);
    return out;
  }
  auto listed = repo::walk_status(repo, GIT_STATUS_OPT_INCLUDE_UNTRACKED, {.core = false});
  if (!listed) {
    out.refused = repo::display(listed.error());
    return out;
  }
  out.entries = listed->size();
  for (const auto& e : *listed) {
    for (auto& l : short_form(e)) out.lines.push_back(std::move(l));
  }
  return out;
}

// The engine's commands, once.
int run_command(const std::string& command, const std::string& path, bool libgit2) {
  const repo::WalkOptions walk{.core = !libgit2};
  json::Writer out;
  if (command == "status") {
    auto status = repo::read_repo_status(path, walk);
    if (!status) return std::cerr << repo::display(status.error()) << "\n", 1;
    repo::write_repo_status(out, *status);
  } else if (command == "diff") {
    auto diff = repo::read_repo_diff(path, walk);
    if (!diff) return std::cerr << repo::display(diff.error()) << "\n", 1;
    repo::write_repo_diff(out, *diff);
  } else {
    auto group = repo::group_snapshot(path, {.threads = 8});
    if (!group) return std::cerr << repo::display(group.error()) << "\n", 1;
    out.begin_object();
    out.key("repos").number(group->repos.size());
    out.key("dirty_repos").number(group->dirty_repos);
    out.key("totals");
    repo::write_change_counts(out, group->totals);
    out.end_object();
  }
  std::cout << out.take() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) {
    const std::string command = argv[1];
    if (command == "status" || command == "diff" || command == "group") {
      return run_command(command, argv[2], argc > 3 && std::string(argv[3]) == "libgit2");
    }
  }
  if (argc < 3 || (std::string(argv[1]) != "core" && std::string(argv[1]) != "walk")) {
    std::cerr << "status_core_cmd core|walk REPO [CALLS] | status|diff|group PATH [libgit2]\n";
    return 2;
  }
  const bool core = std::string(argv[1]) == "core";
  auto repo = repo::git::open_repo(argv[2]);
  if (!repo) {
    std::cerr << "not a repository: " << argv[2] << "\n";
    return 2;
  }
  const int calls = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  std::vector<double> ms;
  Listed listed;
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    listed = list_once(repo->get(), core);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  if (!listed.refused.empty()) {
    std::cout << "{\"refused\":\"" << listed.refused << "\"}\n";
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "{\"entries\":" << listed.entries << ",\"digest\":\"" << bench::digest(listed.lines)
            << "\"" << listed.counts;
  if (calls > 1) std::cout << ",\"median_ms\":" << ms[ms.size() / 2];
  std::cout << "}\n";
  return 0;
}
