/*
 * Drives start-up from the process entry to the event loop. start installs the logger from
 * NO_COLOR and SPDLOG_LEVEL, then the GLib bridge, and logs the bootstrapping event with the
 * version. It registers plugins, commands and the config-directory setup hook on the builder, and
 * builds the application context on a separate large-stack thread. It then builds and runs the
 * application. Any failure along the way ends the process with code 101.
 */
#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/glib_log.hpp"
#include "app/logging.hpp"
#include "app/startup.hpp"
#include "assets/assets.hpp"
#include "bridge/navigation.hpp"
#include "bridge/permissions.hpp"
#include "commands/table.hpp"
#include "config_dir.hpp"
#include "shell/app.hpp"
#include "version.hpp"

namespace brisenvolt::host {

namespace {

std::expected<shell::AppContext, std::string> build_context() {
  // Fails early when the compiled-in asset table has no /index.html.
  if (assets::find_asset("/index.html") == nullptr) {
    return std::unexpected(std::string("the compiled-in page has no /index.html"));
  }
  return shell::AppContext{
      .product_name = "Brisenvolt",
      .identifier = std::string(kAppIdentifier),
      .version = std::string(kVersion),
      .window =
          {
              .label = "main",
              .title = "Brisenvolt",
              .url = std::string(kPageUrl),
              .width = 1280,
              .height = 800,
              .min_width = 900,
              .min_height = 600,
          },
      .permissions = granted_operations(),
      .assets = assets::asset_table(),
  };
}

int start() {
  const bool colour = logging::colour_wanted(std::getenv("NO_COLOR"));
  auto filter = logging::Filter::from_env(std::getenv("SPDLOG_LEVEL"));
  // The logger goes first: until install() has run, enabled() is false and any bridged GLib record
  // would be dropped.
  if (auto r = logging::install(std::move(filter), colour); !r) {
    fatal("Unable to install global subscriber", r.error());
  }
  if (auto r = logging::install_glib_log_bridge(); !r) {
    fatal("Unable to install global subscriber", r.error());
  }
  if (logging::enabled(kLogTarget, logging::Level::info)) {
    const logging::Field fields[] = {{"version", std::string(kVersion), true}};
    logging::emit(logging::Level::info, kLogTarget, "Brisenvolt desktop bootstrapping", fields);
  }

  shell::Builder builder;
  builder.plugin(shell::opener_plugin())
      .plugin(shell::dialog_plugin())
      .commands(command_table(), Context{resolve_config_dir})
      .setup([] { prepare_config_dir(resolve_config_dir); });

  // The outer optional stays empty if the work never ran; the inner expected carries
  // build_context's own error.
  std::optional<std::expected<shell::AppContext, std::string>> context;
  if (auto r = run_on_context_thread([&] { context = build_context(); }); !r) {
    fatal("unable to create thread with 8MiB stack", r.error());
  }
  if (!context || !*context) {
    std::fprintf(stderr, "the application context failed during creation: %s\n",
                 context ? (*context).error().c_str() : "no context");
    // Exits with 101, the same code as fatal(), but with its own message form.
    std::exit(101);
  }

  // build takes the builder by rvalue, so it runs once, with the context moved out of its
  // optional.
  auto app = std::move(builder).build(**std::move(context));
  if (!app) fatal("error while running Brisenvolt desktop", app.error());
  return app->run();
}

}  // namespace

int process_entry() { return main(); }

// run() never returns, so main ends there.
int main() { run(); }

void run() {
  const int code = start();
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace brisenvolt::host
