/*
 * Bridges GLib's structured log records into the program's logger. install_glib_log_bridge
 * registers write_record as the process's GLib writer. For each record, write_record pulls out the
 * domain and message, maps the GLib level through level_of, and passes the result to the logger's
 * filter and emit. A one-shot flag makes any later install fail instead of replacing the writer.
 */
#include "app/glib_log.hpp"

#include <glib.h>

#include <atomic>
#include <cstring>

#include "app/logging.hpp"

namespace brisenvolt::host::logging {

namespace {

// Flags are tested from most to least severe, so a record with several flags takes the worst.
// GLib's ERROR maps to critical and its CRITICAL to error. DEBUG, or no level flag at all, falls
// to debug.
logging::Level level_of(GLogLevelFlags flags) {
  if (flags & G_LOG_LEVEL_ERROR) return logging::Level::critical;
  if (flags & G_LOG_LEVEL_CRITICAL) return logging::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return logging::Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return logging::Level::info;
  return logging::Level::debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize n, gpointer) {
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < n; ++i) {
    const auto value = [&] {
      const char* v = static_cast<const char*>(fields[i].value);
      // A negative length marks a NUL-terminated value; otherwise exactly `length` bytes are
      // taken.
      return fields[i].length < 0 ? std::string_view(v)
                                  : std::string_view(v, static_cast<std::size_t>(fields[i].length));
    };
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].value != nullptr) {
      domain = value();
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].value != nullptr) {
      message = value();
    }
  }
  const auto level = level_of(flags);
  if (logging::enabled(domain, level)) logging::emit(level, domain, message);
  // Every record is reported handled, including those the filter drops.
  return G_LOG_WRITER_HANDLED;
}

std::atomic<bool> g_installed{false};

}  // namespace

std::expected<void, std::string> install_glib_log_bridge() {
  // exchange sets the flag and returns its old value, so only the first call gets past it; the
  // flag is never cleared.
  if (g_installed.exchange(true)) {
    return std::unexpected(std::string("the GLib log writer is already installed"));
  }
  g_log_set_writer_func(write_record, nullptr, nullptr);
  return {};
}

}  // namespace brisenvolt::host::logging
