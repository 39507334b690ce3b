#include "bridge/reply.hpp"
#include "brisenvolt/repo/status.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::commands {

Reply repo_status(const Args& args, const Context&) {
  auto path = args.required_text("path");
  if (!path) return reply_error(path.error());
  auto status = repo::read_repo_status(*path);
  if (!status) return reply_error(repo::display(status.error()));
  return reply_json([&](json::Writer& out) { repo::write_repo_status(out, *status); });
}

}  // namespace brisenvolt::host::commands
