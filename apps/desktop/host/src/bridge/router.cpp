/*
 * Checks a framework operation against the sorted permission span, then finds its body by a linear
 * scan of operations_. The first operation with that name gets the payload, window and done. On
 * every path, done is either called here once or handed on.
 */
#include "bridge/router.hpp"

#include <algorithm>

#include "bridge/permissions.hpp"

namespace brisenvolt::host {

std::string foreign_origin(std::string_view name, std::string_view origin) {
  return "Command " + std::string(name) + " not allowed from origin " + std::string(origin);
}

// A '|' anywhere counts, so "a|" and "|b" are framework names too.
bool is_framework_operation(std::string_view name) {
  return name.find('|') != std::string_view::npos;
}

void Router::handle(const Request& request, void* window, Done done) const {
  if (!std::ranges::binary_search(granted_, std::string_view(request.name))) {
    done(Reply{false, not_allowed_by_acl(request.name)});
    return;
  }
  for (const auto& op : operations_) {
    if (op.name == request.name) {
      op.run(request.payload, window, std::move(done));
      return;
    }
  }
  done(Reply{false, command_not_found(request.name)});
}

}  // namespace brisenvolt::host
