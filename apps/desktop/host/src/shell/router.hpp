#pragma once
// Where one request of the page goes: refused when it comes from another origin; a framework
// operation ("facility|operation") through the permission check and then to its extension;
// anything else to the command dispatcher. This is the only path from the page into the program.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/lanes.hpp"

namespace brisenvolt::host::shell {

struct Request {
  std::string name;
  Payload payload;
  std::string origin;     // of the page that sent it
  std::string malformed;  // non-empty: the message could not be read, and this is why
  std::optional<std::string> unless;  // the tag of the value the page shows (conditional_reply)
};

// Answers one request; called exactly once, possibly later (a dialog waits for the user).
using Done = std::function<void(Reply)>;

// An operation of a framework extension. `window` is the native window the call came from.
struct Operation {
  std::string_view name;
  std::function<void(const Payload& payload, void* window, Done done)> run;
};

using CommandHandler =
    std::function<std::optional<Reply>(std::string_view, const Payload&, const Context&)>;
// The lane a command runs in (command_lane).
using CommandLanes = std::function<Lane(std::string_view, const Payload&)>;

class Router {
 public:
  // `granted`: the permission set, sorted (granted_operations()).
  Router(std::span<const std::string_view> granted, std::vector<Operation> operations,
         CommandHandler commands, Context context)
      : granted_(granted),
        operations_(std::move(operations)),
        commands_(std::move(commands)),
        context_(std::move(context)) {}

  void handle(const Request& request, void* window, Done done) const;

 private:
  std::span<const std::string_view> granted_;
  std::vector<Operation> operations_;
  CommandHandler commands_;
  Context context_;
};

// "Command {} not allowed from origin {}".
std::string foreign_origin(std::string_view name, std::string_view origin);

// Framework operations are addressed as "facility|operation", which no command name can be.
bool is_framework_operation(std::string_view name);

}  // namespace brisenvolt::host::shell
