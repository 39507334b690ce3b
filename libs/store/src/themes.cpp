/*
 * Converts themes to and from their JSON records and keeps user themes in the custom_themes table
 * of the store. Each load, save or delete opens its own connection through open_store, so no
 * handle is shared between calls. A theme is stored as its full JSON text next to its id and name,
 * and a load rebuilds each Theme by reading that text back.
 */
#include "brisenvolt/store/themes.hpp"

#include "appearance_records.hpp"
#include "database.hpp"

namespace brisenvolt::store {
namespace {

void write_tokens(json::Writer& out, const TokenMap& tokens) {
  out.begin_object();
  // Tokens are written in the map's own iteration order, with one string value per name.
  for (const auto& [name, value] : tokens) out.key(name).string(value);
  out.end_object();
}

}  // namespace

void write_theme(json::Writer& out, const Theme& theme) {
  out.begin_object();
  out.key("id").string(theme.id);
  out.key("name").string(theme.name);
  out.key("modes").begin_object();
  out.key("light");
  write_tokens(out, theme.modes.light);
  out.key("dark");
  write_tokens(out, theme.modes.dark);
  out.end_object();
  out.end_object();
}

std::expected<Theme, json::Error> read_theme_text(std::string_view text) {
  return json::record::read_text<json::record::Record<Theme>>(text);
}

std::expected<Theme, json::Error> read_theme_value(const json::Value& value) {
  return json::record::read_value<json::record::Record<Theme>>(value);
}

std::expected<std::vector<Theme>, StoreError> load_custom_themes(
    const std::filesystem::path& config_dir) {
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  auto stmt =
      sql::Statement::prepare(*db, "SELECT json FROM custom_themes ORDER BY created_at, id");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<Theme> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto text = stmt->column_text(0);
    if (!text) return std::unexpected(text.error());
    auto theme = read_theme_text(*text);
    // One unreadable row fails the whole load, and the JSON error, position included, becomes the
    // store error text.
    if (!theme) return std::unexpected(StoreError{theme.error().display()});
    out.push_back(std::move(*theme));
  }
}

std::expected<void, StoreError> save_custom_theme(const std::filesystem::path& config_dir,
                                                  const Theme& theme) {
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  json::Writer out;
  write_theme(out, theme);
  // Upsert keyed on id: a new id inserts a row, while an existing one has only name and json
  // replaced, so other columns such as created_at keep their values.
  return sql::run(*db,
                  "INSERT INTO custom_themes (id, name, json) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(id) DO UPDATE SET name = excluded.name, json = excluded.json",
                  {theme.id, theme.name, out.text()});
}

std::expected<bool, StoreError> delete_custom_theme(const std::filesystem::path& config_dir,
                                                    const std::string& id) {
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  if (auto r = sql::run(*db, "DELETE FROM custom_themes WHERE id = ?1", {id}); !r) {
    return std::unexpected(r.error());
  }
  // The connection is new and has run only this DELETE, so changes() counts just its rows. False
  // means no theme had that id, which is not an error.
  return db->changes() > 0;
}

}  // namespace brisenvolt::store
