/*
 * Implements the start-up steps that need no window. These are the config-directory setup hook, a
 * helper that runs a callable on a new thread with a kContextStackSize stack and waits for it, and
 * the fatal exit.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/logging.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "version.hpp"

namespace brisenvolt::host {

void prepare_config_dir(const ConfigDirResolver& resolve) {
  auto dir = resolve();
  if (!dir) return;
  std::error_code ignored;
  // The error_code overload keeps a failure from throwing. The log line below is written whether
  // or not creation succeeded.
  std::filesystem::create_directories(*dir, ignored);
  if (logging::enabled(kLogTarget, logging::Level::info)) {
    // The path is logged unquoted, as a display field, after lossy conversion to UTF-8.
    const logging::Field fields[] = {{"path", core::lossy_utf8(dir->native()), false}};
    logging::emit(logging::Level::info, kLogTarget, "config dir ready", fields);
  }
}

namespace {
void* context_thread_main(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

std::expected<void, std::string> run_on_context_thread(const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return std::unexpected(os_error_text(err));
  // A stack-size failure skips pthread_create but still reaches pthread_attr_destroy, and its code
  // becomes the returned error.
  int err = pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread;
  if (err == 0) {
    err = pthread_create(&thread, &attr, context_thread_main,
                         const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attr);
  if (err != 0) return std::unexpected(os_error_text(err));
  // Blocks until `work` finishes, so the callable and everything it captures outlive the thread.
  pthread_join(thread, nullptr);
  return {};
}

void fatal(std::string_view text, std::string_view detail) {
  // Standard output is flushed first so that buffered log lines appear before the fatal message.
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s: %.*s\n", int(text.size()), text.data(), int(detail.size()),
               detail.data());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace brisenvolt::host
