#pragma once
// The one way from the page into the program, for the desktop window and the dev server alike;
// each of them only carries the texts (webview/webview keeps its engine core apart from its GTK
// backend in the same way). A request is refused when it comes from another origin or could not
// be read. A framework operation goes through the permission check to its extension, on the main
// thread, so that a dialog holds no lane. A command is found once in the table, queued in its
// lane, run on a command thread, and its reply framed there, once. No GTK here.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/command_queue.hpp"
#include "bridge/request.hpp"
#include "bridge/router.hpp"

namespace brisenvolt::host {

class Endpoint {
 public:
  struct Settings {
    CommandTable commands;
    // Handed to every command, on its thread.
    Context context;
    // The page's own origin ("scheme://host[:port]"); requests from any other are refused.
    std::string origin;
    // The permission set, sorted, and the operations of the framework's extensions.
    std::span<const std::string_view> granted;
    std::vector<Operation> operations;
    // How a command thread hands the reply to the main thread.
    CommandQueue::ToMain to_main;
  };
  // Gets the framed reply (frame_reply) on the main thread, once per request.
  using Respond = std::function<void(std::string framed)>;

  // Fails when the command threads cannot be started.
  static std::expected<std::unique_ptr<Endpoint>, std::string> start(Settings settings);

  // Main thread. `window` is handed to the operations (the native window, or null).
  void handle(Request request, void* window, Respond respond);

  // The commands' lanes: for closing the program (close, when_idle, only_git_left).
  CommandQueue& commands() { return *queue_; }

 private:
  Endpoint(Settings settings, std::unique_ptr<CommandQueue> queue);

  CommandTable table_;
  std::shared_ptr<const Context> context_;  // shared with the command threads
  std::string origin_;
  Router router_;
  std::unique_ptr<CommandQueue> queue_;
};

}  // namespace brisenvolt::host
