#pragma once
// The pieces of start-up that need no window: the setup hook, the context thread and the fatal
// exit. Kept apart from run() so that tests reach them without a display.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brisenvolt/core/os_error.hpp"

namespace brisenvolt::host {

using ConfigDirResolver = std::function<std::expected<std::filesystem::path, std::string>()>;

// The setup hook: creates the configuration directory (a failure is ignored) and logs
// "config dir ready" with its path. Does nothing when the directory cannot be resolved. Always
// succeeds.
void prepare_config_dir(const ConfigDirResolver& resolve);

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Runs `work` on a new thread with an 8 MiB stack and joins it at once. The error is the
// operating system's text when the thread cannot be created.
std::expected<void, std::string> run_on_context_thread(const std::function<void()>& work);

// Writes "{text}: {detail}" to standard error and ends the process with exit code 101.
[[noreturn]] void fatal(std::string_view text, std::string_view detail);

// The operating system's message for an errno value: "{message} (os error {n})".
using core::os_error_text;

}  // namespace brisenvolt::host
