/*
 * Checks each request in a fixed order: origin, then malformed, then framework operation or
 * command. Every branch either calls done itself or hands done to the matched operation.
 */
#include "shell/router.hpp"

#include <algorithm>

#include "shell/navigation.hpp"
#include "shell/permissions.hpp"

namespace brisenvolt::host::shell {

std::string foreign_origin(std::string_view name, std::string_view origin) {
  return "Command " + std::string(name) + " not allowed from origin " + std::string(origin);
}

bool is_framework_operation(std::string_view name) {
  return name.find('|') != std::string_view::npos;
}

void Router::handle(const Request& request, void* window, Done done) const {
  // The origin check comes first, so a malformed message from a foreign origin gets the origin
  // error.
  if (request.origin != kOrigin) {
    done(Reply{false, foreign_origin(request.name, request.origin)});
    return;
  }
  if (!request.malformed.empty()) {
    done(Reply{false, request.malformed});
    return;
  }
  if (is_framework_operation(request.name)) {
    // binary_search needs granted_ sorted, as the constructor requires.
    if (!std::ranges::binary_search(granted_, std::string_view(request.name))) {
      done(Reply{false, not_allowed_by_acl(request.name)});
      return;
    }
    // A linear scan, so the first operation with a matching name wins.
    for (const auto& op : operations_) {
      if (op.name == request.name) {
        op.run(request.payload, window, std::move(done));
        return;
      }
    }
    done(Reply{false, command_not_found(request.name)});
    return;
  }
  // An empty optional from the dispatcher means the name is unknown, and becomes the not-found
  // error.
  if (auto reply = commands_(request.name, request.payload, context_)) {
    done(*std::move(reply));
  } else {
    done(Reply{false, command_not_found(request.name)});
  }
}

}  // namespace brisenvolt::host::shell
