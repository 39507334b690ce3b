#pragma once
// GLib's structured log records (GTK's and WebKit's among them) routed into the program's logger
// and filter, with the log domain as the target ("glib" when a record has none).

#include <expected>
#include <string>

namespace brisenvolt::host::logging {

// Fails when the writer was installed already; GLib allows only one per process.
std::expected<void, std::string> install_glib_log_bridge();

}  // namespace brisenvolt::host::logging
