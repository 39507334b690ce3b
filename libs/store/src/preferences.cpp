/*
 * Keeps the preferences record as one compact JSON text in the settings row keyed "preferences".
 * write_preferences emits that text, and the strict readers parse it back through the Describe
 * entries. load_preferences and save_preferences each open the store themselves. Loading with no
 * row answers default_preferences without writing anything.
 */
#include "brisenvolt/store/preferences.hpp"

#include "appearance_records.hpp"
#include "database.hpp"

namespace brisenvolt::store {
namespace {

void write_font(json::Writer& out, const FontPref& font) {
  out.begin_object();
  out.key("family").string(font.family);
  // Widened to the unsigned 64-bit form the writer's number call takes.
  out.key("sizePx").number(static_cast<std::uint64_t>(font.sizePx));
  out.end_object();
}

}  // namespace

Preferences default_preferences() {
  return Preferences{
      .themeId = "brisenvolt-default",
      .colorScheme = ColorScheme::System,
      .uiFont = {R"(system-ui, -apple-system, "Segoe UI", "Cantarell", "Ubuntu", sans-serif)", 14},
      .monoFont = {R"(ui-monospace, "JetBrains Mono", "Fira Code", monospace)", 13},
  };
}

void write_preferences(json::Writer& out, const Preferences& p) {
  out.begin_object();
  out.key("themeId").string(p.themeId);
  // The enum's value indexes the shared names table: System, 2, writes "system".
  out.key("colorScheme").string(kColorSchemeNames[static_cast<std::size_t>(p.colorScheme)]);
  out.key("uiFont");
  write_font(out, p.uiFont);
  out.key("monoFont");
  write_font(out, p.monoFont);
  out.end_object();
}

std::expected<Preferences, json::Error> read_preferences_text(std::string_view text) {
  return json::record::read_text<json::record::Record<Preferences>>(text);
}

std::expected<Preferences, json::Error> read_preferences_value(const json::Value& value) {
  return json::record::read_value<json::record::Record<Preferences>>(value);
}

std::expected<Preferences, StoreError> load_preferences(const std::filesystem::path& config_dir) {
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  auto stmt = sql::Statement::prepare(*db, "SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto r = stmt->bind_text(1, "preferences"); !r) return std::unexpected(r.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // No stored row, so the defaults are answered and nothing is stored.
  if (!*row) return default_preferences();
  auto text = stmt->column_text(0);
  if (!text) return std::unexpected(text.error());
  auto prefs = read_preferences_text(*text);
  // The reader's display text, with its position, becomes the store error's text.
  if (!prefs) return std::unexpected(StoreError{prefs.error().display()});
  return std::move(*prefs);
}

std::expected<void, StoreError> save_preferences(const std::filesystem::path& config_dir,
                                                 const Preferences& preferences) {
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  json::Writer out;
  write_preferences(out, preferences);
  // An upsert: the first save inserts, and later saves replace the whole value; excluded is the
  // row that was being inserted.
  return sql::run(*db,
                  "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  {"preferences", out.text()});
}

}  // namespace brisenvolt::store
