#pragma once
// Our web-view application layer over GTK 3 and WebKitGTK: one window with a web view that shows
// the compiled-in page under brisenvolt://localhost, a bridge from page script to the command
// handler and to the extensions' operations, and a setup hook at the first ready event. This
// header includes no GTK.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"
#include "bridge/command.hpp"
#include "bridge/router.hpp"

namespace brisenvolt::host::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // the page, under our own origin
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Everything fixed at build time; read-only once built.
struct AppContext {
  std::string product_name;
  std::string identifier;
  std::string version;
  WindowConfig window;
  std::span<const std::string_view> permissions;  // sorted operation names
  std::span<const assets::Asset> assets;
};

// A framework extension: a page script injected at document start, and its operations.
struct Plugin {
  std::string_view name;
  std::string_view script;
  std::vector<Operation> operations;
};

Plugin opener_plugin();
Plugin dialog_plugin();

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  App(App&&) noexcept;
  ~App();

  // Runs the event loop on the calling (main) thread until the window is closed, then lets the
  // commands finish (see the definition); returns the loop's exit code.
  int run();

 private:
  std::unique_ptr<Impl> impl_;
};

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  // The commands the page may call, and the context each is given.
  Builder& commands(CommandTable table, Context context);
  // Runs once on the main thread at the first ready event, after the window exists.
  Builder& setup(std::function<void()> hook);

  // Fails when there is no display to open the window on.
  std::expected<App, std::string> build(AppContext context) &&;

 private:
  std::vector<Plugin> plugins_;
  CommandTable commands_;
  Context command_context_;
  std::function<void()> setup_;
};

}  // namespace brisenvolt::host::shell
