#include <algorithm>
#include <thread>

#include "bridge/lanes.hpp"
#include "bridge/reply.hpp"
#include "brisenvolt/json/repo_ref.hpp"
#include "brisenvolt/repo/group.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::commands {
namespace {

// {"root","repos":[{"repo","status","changes"}],"totals","dirty_repos"}. A RepoRef path that
// is not UTF-8 fails the whole reply.
std::expected<void, std::string> write_group_snapshot(json::Writer& out,
                                                      const repo::GroupSnapshot& s) {
  out.begin_object();
  out.key("root");
  if (auto r = json::serialize_repo_ref(out, s.root); !r) return r;
  out.key("repos").begin_array();
  for (const auto& child : s.repos) {
    out.begin_object();
    out.key("repo");
    if (auto r = json::serialize_repo_ref(out, child.repo); !r) return r;
    out.key("status");
    repo::write_repo_status(out, child.status);
    out.key("changes");
    repo::write_change_counts(out, child.changes);
    out.end_object();
  }
  out.end_array();
  out.key("totals");
  repo::write_change_counts(out, s.totals);
  out.key("dirty_repos").number(s.dirty_repos);
  out.end_object();
  return {};
}

// The children's reads are work on this machine, like the local lanes, and bounded as they are;
// more threads than cores only take turns.
std::size_t group_read_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kLocalThreads);
}

}  // namespace

Reply repo_group_snapshot(const Args& args, const Context&) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  auto snapshot = repo::group_snapshot(*path, {.threads = group_read_threads()});
  if (!snapshot) return reply_error(repo::display(snapshot.error()));
  return reply_json([&](json::Writer& out) { return write_group_snapshot(out, *snapshot); });
}

}  // namespace brisenvolt::host::commands
