#pragma once
// The framework operations ("facility|operation"): the permission check, then the extension that
// implements the operation. Plain C++: an operation's own body may call GTK, and gets the native
// window the call came from as an opaque pointer.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/request.hpp"

namespace brisenvolt::host {

// Answers one request; called exactly once, possibly later (a dialog waits for the user).
using Done = std::function<void(Reply)>;

// An operation of a framework extension. `window` is the native window the call came from.
struct Operation {
  std::string_view name;
  std::function<void(const Payload& payload, void* window, Done done)> run;
};

class Router {
 public:
  // `granted`: the permission set, sorted (granted_operations()).
  Router(std::span<const std::string_view> granted, std::vector<Operation> operations)
      : granted_(granted), operations_(std::move(operations)) {}

  // An operation outside the permission set is refused with "Command {} not allowed by ACL"; a
  // granted one that no extension implements with "Command {} not found". Main thread.
  void handle(const Request& request, void* window, Done done) const;

 private:
  std::span<const std::string_view> granted_;
  std::vector<Operation> operations_;
};

// "Command {} not allowed from origin {}".
std::string foreign_origin(std::string_view name, std::string_view origin);

// Framework operations are addressed as "facility|operation", which no command name can be.
bool is_framework_operation(std::string_view name);

}  // namespace brisenvolt::host
