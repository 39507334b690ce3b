/*
 * Opens the store's SQLite database and brings it up to the current shape. The config folder is
 * created, brisenvolt.db is opened by absolute path, and the schema batch runs. The kind column is
 * added when missing, and the legacy registry is imported. Each step returns the first error it
 * meets. The schema uses IF NOT EXISTS throughout, so running it on every opening leaves an
 * existing database unchanged.
 */
#include "database.hpp"

#include "brisenvolt/core/utf8.hpp"
#include "os_error.hpp"

namespace brisenvolt::store {
namespace {

constexpr const char* kSchema =
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE IF NOT EXISTS repos (id TEXT PRIMARY KEY NOT NULL, path TEXT NOT NULL UNIQUE, "
    "display_name TEXT NOT NULL, kind TEXT NOT NULL DEFAULT 'repo', created_at TEXT NOT NULL "
    "DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE TRIGGER IF NOT EXISTS repos_set_updated_at AFTER UPDATE ON repos FOR EACH ROW BEGIN "
    "UPDATE repos SET updated_at = CURRENT_TIMESTAMP WHERE id = OLD.id; END;"
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS custom_themes (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, "
    "json TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);";

// Databases written before the `kind` column existed lack it.
std::expected<void, StoreError> add_kind_column(const sql::Connection& db) {
  {
    // Each row of table_info describes one column, with the column's name in column 1.
    auto probe = sql::Statement::prepare(db, "PRAGMA table_info(repos)");
    if (!probe) return std::unexpected(probe.error());
    while (true) {
      auto row = probe->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto name = probe->column_text(1);
      if (!name) return std::unexpected(name.error());
      // The column is already there, so there is nothing to alter.
      if (*name == "kind") return {};
    }
  }
  // The default gives every existing row the kind 'repo'. This runs after the block above has
  // ended the probe statement's scope.
  return sql::run(db, "ALTER TABLE repos ADD COLUMN kind TEXT NOT NULL DEFAULT 'repo'");
}

}  // namespace

std::expected<sql::Connection, StoreError> open_store(const std::filesystem::path& config_dir) {
  std::error_code ec;
  // Succeeds without error when the folder already exists.
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return std::unexpected(os_error(ec));
  // Opened with URI names allowed: an absolute path can never be taken for a "file:" URI.
  const auto file = std::filesystem::absolute(config_dir / "brisenvolt.db", ec).string();
  if (ec) return std::unexpected(os_error(ec));
  // A path that is not UTF-8 or holds a NUL is refused; the message shows its lossy form.
  if (!core::is_valid_utf8(file) || file.find('\0') != std::string::npos) {
    return std::unexpected(StoreError{"Invalid path: " + core::lossy_utf8(file)});
  }
  auto db = sql::Connection::open(file);
  // A failed open passes its error through unchanged.
  if (!db) return db;
  if (auto r = db->exec_batch(kSchema); !r) return std::unexpected(r.error());
  if (auto r = add_kind_column(*db); !r) return std::unexpected(r.error());
  // Runs after the schema and the kind column exist, since the import inserts into kind.
  if (auto r = import_legacy_registry(*db, config_dir); !r) return std::unexpected(r.error());
  return db;
}

}  // namespace brisenvolt::store
