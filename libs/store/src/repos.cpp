/*
 * Adds, lists and removes rows of the repos table, opening the store on each call. A new entry's
 * id and path are both the lossy UTF-8 text of the canonical path. Its display name is that text's
 * last component. Rows read back have non-UTF-8 text columns replaced by their lossy form.
 * remove_repo therefore falls back to finding a stored id whose lossy form is the one the page was
 * given.
 */
#include "brisenvolt/store/repos.hpp"

#include "brisenvolt/core/files.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "database.hpp"
#include "os_error.hpp"

namespace brisenvolt::store {
namespace {

constexpr std::string_view kSelectById =
    "SELECT id, path, display_name, kind FROM repos WHERE id = ?1";
constexpr std::string_view kSelectByPath =
    "SELECT id, path, display_name, kind FROM repos WHERE path = ?1";

// The NUL check comes first, because the path is handed to the system as a NUL-ended string.
std::expected<std::string, StoreError> canonical(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(StoreError{"file name contained an unexpected NUL byte"});
  }
  auto resolved = core::real_path(path);
  if (!resolved) return std::unexpected(os_error(resolved.error().number));
  return std::move(*resolved);
}

// Another program may have written bytes that are not UTF-8; replies must still be valid JSON.
std::expected<core::RepoRef, StoreError> read_row(const sql::Statement& stmt) {
  core::RepoRef ref;
  std::string* columns[] = {&ref.id, &ref.path, &ref.display_name};
  for (int i = 0; i < 3; ++i) {
    auto text = stmt.column_text(i);
    if (!text) return std::unexpected(text.error());
    *columns[i] = core::is_valid_utf8(*text) ? std::move(*text) : core::lossy_utf8(*text);
  }
  auto kind = stmt.column_text(3);
  if (!kind) return std::unexpected(kind.error());
  // The stored kind text is mapped by core.
  ref.kind = core::repo_kind_from_column(*kind);
  return ref;
}

// The first row of a lookup by one key, or nullopt.
std::expected<std::optional<core::RepoRef>, StoreError> find_one(const sql::Connection& db,
                                                                 std::string_view query,
                                                                 std::string_view key) {
  auto stmt = sql::Statement::prepare(db, query);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto r = stmt->bind_text(1, key); !r) return std::unexpected(r.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // No matching row is an empty answer, not an error.
  if (!*row) return std::optional<core::RepoRef>{};
  auto ref = read_row(*stmt);
  if (!ref) return std::unexpected(ref.error());
  return std::optional<core::RepoRef>(std::move(*ref));
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The first stored id (in list order) whose lossy text is `shown`.
std::expected<std::optional<std::string>, StoreError> stored_id_reading_as(
    const sql::Connection& db, const std::string& shown) {
  // The same order as load_repos, so "first" matches the order in which the page listed entries.
  auto stmt = sql::Statement::prepare(
      db, "SELECT id FROM repos ORDER BY display_name COLLATE NOCASE, path COLLATE NOCASE");
  if (!stmt) return std::unexpected(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    auto id = stmt->column_text(0);
    if (!id) return std::unexpected(id.error());
    // Only invalid ids are compared; a valid id would already have matched the exact DELETE.
    if (!core::is_valid_utf8(*id) && core::lossy_utf8(*id) == shown) {
      return std::optional<std::string>(std::move(*id));
    }
  }
}

}  // namespace

std::expected<core::RepoRef, StoreError> add_repo(const std::filesystem::path& config_dir,
                                                  const std::string& path, bool is_group) {
  auto real = canonical(path);
  if (!real) return std::unexpected(real.error());
  // For example, /home/u/proj gives the id and path "/home/u/proj" and the display name "proj".
  const std::string id = core::lossy_utf8(*real);
  const std::string display_name(core::last_component(id));
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  // OR IGNORE leaves an existing row with this id or this (unique) path untouched, including its
  // kind, so is_group only applies to a new entry.
  if (auto r = sql::run(*db,
                        "INSERT OR IGNORE INTO repos (id, path, display_name, kind) "
                        "VALUES (?1, ?2, ?3, ?4)",
                        {id, id, display_name, is_group ? "group" : "repo"});
      !r) {
    return std::unexpected(r.error());
  }
  // Reading back answers the stored row, whether just inserted or already present.
  auto stored = find_one(*db, kSelectById, id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  // An imported entry may hold this path under an id of its own; that entry is the folder's.
  auto by_path = find_one(*db, kSelectByPath, id);
  if (!by_path) return std::unexpected(by_path.error());
  if (*by_path) return std::move(**by_path);
  // Reached only when neither the id nor the path finds a row after the insert.
  return std::unexpected(StoreError{"repo insert failed: " + id});
}

std::expected<std::vector<core::RepoRef>, StoreError> load_repos(
    const std::filesystem::path& config_dir) {
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  // NOCASE folds only ASCII letters.
  auto stmt = sql::Statement::prepare(
      *db,
      "SELECT id, path, display_name, kind FROM repos ORDER BY display_name COLLATE NOCASE, "
      "path COLLATE NOCASE");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<core::RepoRef> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto ref = read_row(*stmt);
    if (!ref) return std::unexpected(ref.error());
    out.push_back(std::move(*ref));
  }
}

std::expected<bool, StoreError> remove_repo(const std::filesystem::path& config_dir,
                                            const std::string& id) {
  auto db = open_store(config_dir);
  if (!db) return std::unexpected(db.error());
  if (auto r = sql::run(*db, "DELETE FROM repos WHERE id = ?1", {id}); !r) {
    return std::unexpected(r.error());
  }
  // changes counts the rows removed by the last statement.
  if (db->changes() > 0) return true;
  // The page only ever saw a stored id that is not UTF-8 in its lossy form; without this the
  // entry could never be removed.
  if (id.find(kReplacement) == std::string::npos) return false;
  // Reached only when nothing matched exactly and the id holds the replacement sequence.
  auto raw = stored_id_reading_as(*db, id);
  if (!raw) return std::unexpected(raw.error());
  if (!*raw) return false;
  // Deletes by the stored raw bytes, which the exact comparison could not match.
  if (auto r = sql::run(*db, "DELETE FROM repos WHERE id = ?1", {**raw}); !r) {
    return std::unexpected(r.error());
  }
  return db->changes() > 0;
}

}  // namespace brisenvolt::store
