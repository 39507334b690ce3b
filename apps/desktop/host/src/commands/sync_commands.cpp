/*
 * Glue for the sync and publish commands. Each reads the "path" argument, runs one repository
 * operation on it, and turns the result into a reply through one shared builder, so both commands
 * answer in the same shape.
 */
#include "bridge/reply.hpp"
#include "brisenvolt/repo/sync.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::commands {
namespace {

// The reply of sync and publish: {"summary": text}.
Reply respond_operation_summary(
    const std::expected<repo::OperationSummary, repo::EngineError>& result) {
  if (!result) return reply_error(repo::display(result.error()));
  return reply_json([&](json::Writer& out) {
    out.begin_object();
    out.key("summary").string(result->summary);
    out.end_object();
  });
}

}  // namespace

Reply sync_repo_changes(const Args& args, const Context&) {
  auto path = args.path("path");
  // A missing or unreadable path becomes an error reply, returned before the repository operation
  // is called.
  if (!path) return reply_error(path.error());
  return respond_operation_summary(repo::sync_branch(*path));
}

Reply publish_repo_branch(const Args& args, const Context&) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  return respond_operation_summary(repo::publish_branch(*path));
}

}  // namespace brisenvolt::host::commands
