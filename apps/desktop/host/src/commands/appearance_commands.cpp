/*
 * Handles preferences and custom themes. Each command reads its arguments, finds the configuration
 * folder through the context, calls the store and turns the outcome into a Reply, with any failure
 * as an error reply carrying the store's or the system's text. Importing a theme reads a file from
 * disk, parses it, refuses built-in ids, and only then saves it.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "bridge/reply.hpp"
#include "brisenvolt/core/regular_file.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "brisenvolt/repo/error.hpp"
#include "brisenvolt/store/preferences.hpp"
#include "brisenvolt/store/themes.hpp"
#include "commands/table.hpp"

namespace brisenvolt::host::commands {
namespace {

// The comparison with these ids is exact, so "Dracula" or "nord " is accepted as a custom id.
constexpr std::array<std::string_view, 8> kBuiltInThemeIds{
    "brisenvolt-default", "dracula",     "nord",      "gruvbox",
    "catppuccin",         "tokyo-night", "solarized", "one-dark"};

std::string os_text(int number) { return repo::display(repo::os_error(number)); }

// The whole file as UTF-8 text, or the system's reason. Only regular files are read: a pipe would
// hold the window forever and a device like /dev/zero never ends.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
  // A name with a NUL is refused before the file is opened.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  }
  auto read = core::read_regular_file(path);
  if (!read) {
    const int code = read.error().os_code;
    // An os_code of 0 is read as "exists but is not a regular file". Any other code becomes the
    // system's text for that number.
    return std::unexpected(code == 0 ? std::string(core::kNotARegularFile) : os_text(code));
  }
  std::string out = std::move(*read);
  // The whole file is checked before parsing, so the theme reader only ever sees valid UTF-8.
  if (!core::is_valid_utf8(out)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return out;
}

}  // namespace

Reply get_preferences(const Args&, const Context& context) {
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  auto prefs = store::load_preferences(*config_dir);
  if (!prefs) return reply_error(prefs.error().text);
  return reply_json([&](json::Writer& out) { store::write_preferences(out, *prefs); });
}

Reply set_preferences(const Args& args, const Context& context) {
  // The value is taken raw so that read_preferences_value does the checking itself. Its failure is
  // reported through args.invalid, naming the "preferences" argument.
  auto raw = args.raw_value("preferences");
  if (!raw) return reply_error(raw.error());
  auto prefs = store::read_preferences_value(*raw);
  if (!prefs) return reply_error(args.invalid("preferences", prefs.error().display()));
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  // Saving comes only after parsing succeeded, so preferences that fail to read never reach disk.
  if (auto r = store::save_preferences(*config_dir, *prefs); !r) return reply_error(r.error().text);
  return reply_null();
}

Reply list_custom_themes(const Args&, const Context& context) {
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  auto themes = store::load_custom_themes(*config_dir);
  if (!themes) return reply_error(themes.error().text);
  // The writer returns nothing, so reply_json cannot fail here.
  return reply_json([&](json::Writer& out) {
    out.begin_array();
    for (const auto& theme : *themes) store::write_theme(out, theme);
    out.end_array();
  });
}

// The file is read and checked before the store is looked for, so a built-in id is refused
// even when no configuration folder can be found.
Reply import_theme_file(const Args& args, const Context& context) {
  auto path = args.path("path");
  if (!path) return reply_error(path.error());
  auto text = read_text_file(*path);
  if (!text) return reply_error("failed to read theme file '" + *path + "': " + text.error());
  auto theme = store::read_theme_text(*text);
  if (!theme) {
    return reply_error("theme file '" + *path + "' is not valid JSON or missing required fields: " +
                       theme.error().display());
  }
  // Only the parsed id is compared, after the file has passed every earlier check.
  if (std::ranges::find(kBuiltInThemeIds, theme->id) != kBuiltInThemeIds.end()) {
    return reply_error("A theme with id '" + theme->id + "' is built in; choose a different id.");
  }
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  if (auto r = store::save_custom_theme(*config_dir, *theme); !r) {
    return reply_error(r.error().text);
  }
  return reply_json([&](json::Writer& out) { store::write_theme(out, *theme); });
}

Reply remove_custom_theme(const Args& args, const Context& context) {
  auto id = args.required_text("id");
  if (!id) return reply_error(id.error());
  auto config_dir = context.config_dir();
  if (!config_dir) return reply_error(config_dir.error());
  auto removed = store::delete_custom_theme(*config_dir, *id);
  if (!removed) return reply_error(removed.error().text);
  // The store's boolean is passed on as it stands. An error reply comes only when the store itself
  // fails.
  return reply_bool(*removed);
}

}  // namespace brisenvolt::host::commands
