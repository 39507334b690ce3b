/*
 * Answers ping with a greeting that uses the optional "name" argument, or "world" when it is
 * absent, and the host's version. A name that cannot be read as text becomes an error reply.
 */
#include "bridge/reply.hpp"
#include "commands/table.hpp"
#include "version.hpp"

namespace brisenvolt::host::commands {

Reply ping(const Args& args, const Context&) {
  auto name = args.optional_text("name");
  if (!name) return reply_error(name.error());
  return reply_json([&](json::Writer& out) {
    out.begin_object();
    out.key("message").string("Brisenvolt says hi, " + name->value_or("world"));
    out.key("core_version").string(kVersion);
    out.end_object();
  });
}

}  // namespace brisenvolt::host::commands
