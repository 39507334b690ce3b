/*
 * Repository commands. Each takes the work folder from "path", calls the repo engine and turns its
 * result into a Reply, with an engine error answered by its displayed text. Staging and unstaging
 * answer null, committing answers the commit's oid and summary, and discarding reports each file's
 * outcome.
 */
#include "bridge/reply.hpp"
#include "brisenvolt/repo/commit.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/discard.hpp"
#include "brisenvolt/repo/stage.hpp"
#include "brisenvolt/repo/status.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::commands {
namespace {

// The reply is {"oid","summary"}.
Reply respond_commit_result(const std::expected<repo::CommitResult, repo::EngineError>& result) {
  if (!result) return reply_error(repo::display(result.error()));
  return reply_json([&](json::Writer& out) {
    out.begin_object();
    out.key("oid").string(result->oid);
    out.key("summary").string(result->summary);
    out.end_object();
  });
}

// Discarding a.txt and failing on b.txt gives {"discarded":["a.txt"],"failed":[["b.txt",
// message]]}. Each failure is a two-item array rather than an object.
void write_discard_result(json::Writer& out, const repo::DiscardResult& result) {
  out.begin_object();
  out.key("discarded").begin_array();
  for (const auto& path : result.discarded) out.string(path);
  out.end_array();
  out.key("failed").begin_array();
  for (const auto& [path, message] : result.failed) {
    out.begin_array().string(path).string(message).end_array();
  }
  out.end_array();
  out.end_object();
}

Reply reply_done(const std::expected<void, repo::EngineError>& done) {
  if (!done) return reply_error(repo::display(done.error()));
  return reply_null();
}

// Both arguments are checked before the engine runs. all is false for commit_repo and true for
// commit_all_repo.
Reply commit(const Args& args, bool all) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  auto message = args.required_text("message");
  if (!message) return reply_error(message.error());
  return respond_commit_result(repo::commit_changes(*path, *message, all));
}

}  // namespace

Reply repo_status(const Args& args, const Context&) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  auto status = repo::read_repo_status(*path);
  if (!status) return reply_error(repo::display(status.error()));
  return reply_json([&](json::Writer& out) { repo::write_repo_status(out, *status); });
}

Reply repo_diff(const Args& args, const Context&) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  auto diff = repo::read_repo_diff(*path);
  if (!diff) return reply_error(repo::display(diff.error()));
  return reply_json([&](json::Writer& out) { repo::write_repo_diff(out, *diff); });
}

Reply stage_repo_file(const Args& args, const Context&) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  // The relative path goes through args.path, the same reader used for the folder.
  auto relative = args.path("relativePath");
  if (!relative) return reply_error(relative.error());
  return reply_done(repo::stage_file(*path, *relative));
}

Reply unstage_repo_file(const Args& args, const Context&) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  auto relative = args.path("relativePath");
  if (!relative) return reply_error(relative.error());
  return reply_done(repo::unstage_file(*path, *relative));
}

Reply discard_repo_files(const Args& args, const Context&) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  // An unreadable list refuses the whole call before anything is discarded.
  auto relatives = args.path_list("relativePaths");
  if (!relatives) return reply_error(relatives.error());
  // Only an engine error fails the whole call. Files that could not be discarded are reported in
  // result.failed.
  auto result = repo::discard_files(*path, *relatives);
  if (!result) return reply_error(repo::display(result.error()));
  return reply_json([&](json::Writer& out) { write_discard_result(out, *result); });
}

Reply commit_repo(const Args& args, const Context&) { return commit(args, false); }

Reply commit_all_repo(const Args& args, const Context&) { return commit(args, true); }

}  // namespace brisenvolt::host::commands
