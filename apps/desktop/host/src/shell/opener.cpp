// The opener extension: addresses to the desktop's default handler, files shown in the file
// manager.
#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "bridge/args.hpp"
#include "bridge/navigation.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/reply.hpp"
#include "brisenvolt/core/os_error.hpp"
#include "shell/app.hpp"
#include "shell/gobject_ptr.hpp"

namespace brisenvolt::host::shell {

namespace {

// Checks that the url is present and that opener_may_open accepts it, then launches the desktop's
// default handler for it synchronously. The reply is null on success or the GError's message.
void open_url(const Payload& payload, void*, Done done) {
  Args args("opener|open_url", payload);
  auto url = args.required_text("url");
  if (!url) return done(reply_error(url.error()));
  if (!opener_may_open(*url)) return done(reply_error("Not allowed to open url " + *url));
  GError* raw = nullptr;
  g_app_info_launch_default_for_uri(url->c_str(), nullptr, &raw);
  // Takes ownership of any error, so it is freed after its message is copied into the reply.
  GErrorPtr error(raw);
  done(error ? reply_error(error->message) : reply_null());
}

// Opens the containing folder with its default handler, without selecting the item. A path with no
// parent, such as the root, opens the path itself.
void open_folder_of(const std::string& path, Done done) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
  GCharPtr uri(g_file_get_uri(parent ? parent.get() : file.get()));
  GError* raw = nullptr;
  g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw);
  GErrorPtr error(raw);
  done(error ? reply_error(error->message) : reply_null());
}

struct PendingReveal {
  std::string path;
  Done done;
};

// Any reply variant means the file manager showed the item. Any error, such as no such service or
// the 5 s timeout, falls through to opening the folder instead.
void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  if (reply != nullptr) {
    g_variant_unref(reply);
    pending->done(reply_null());
    return;
  }
  // No file manager answers the standard call: open the folder instead.
  open_folder_of(pending->path, std::move(pending->done));
}

void reveal_item_in_dir(const Payload& payload, void*, Done done) {
  Args args("opener|reveal_item_in_dir", payload);
  auto path = args.required_text("path");
  if (!path) return done(reply_error(path.error()));
  std::error_code ec;
  // exists() can fail with ec set, or return false with no error. The latter gets ENOENT, so the
  // reply always carries an OS error text.
  if (!std::filesystem::exists(*path, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return done(reply_error(core::os_error_text(ec.value())));
  }
  GError* raw = nullptr;
  // Without a session bus there is no file manager to ask, so the folder is opened directly.
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) return open_folder_of(*path, std::move(done));
  GObjectPtr<GFile> file(g_file_new_for_path(path->c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  const gchar* uris[] = {uri.get(), nullptr};
  auto* pending = new PendingReveal{*path, std::move(done)};
  // Asks the FileManager1 service to show the file's URI, with an empty startup id. The pending
  // data is handed to on_show_items, which frees it.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, on_show_items, pending);
}

}  // namespace

Plugin opener_plugin() {
  return Plugin{
      "opener",
      opener_script(),
      {
          {"opener|open_url", open_url},
          {"opener|reveal_item_in_dir", reveal_item_in_dir},
      },
  };
}

}  // namespace brisenvolt::host::shell
