/*
 * Wraps the SQLite C API in Connection and Statement and turns each result code into a
 * std::expected whose error carries the connection's own message. A caller opens a Connection,
 * prepares Statements on it, binds text parameters and steps; run chains those steps for
 * statements whose rows are not needed. A Statement reports errors through the Connection it was
 * prepared on, so that Connection must outlive it and stay at the same address.
 */
#include "sqlite.hpp"

namespace brisenvolt::store::sql {

// Reads the message of the latest failed call on this handle, so it must be taken right after the
// failing call, before another call replaces it.
StoreError Connection::error() const { return StoreError{sqlite3_errmsg(db_.get())}; }

std::expected<Connection, StoreError> Connection::open(const std::string& path) {
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                         SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, kFlags, nullptr);
  // The handle must be closed even when the open failed.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    // Extended result codes are on, so the low byte is masked to get the primary code. Only a
    // cannot-open failure names the path, giving text such as "unable to open database file:
    // /cfg/brisenvolt.db".
    if ((rc & 0xFF) == SQLITE_CANTOPEN) text += ": " + path;
    return std::unexpected(StoreError{std::move(text)});
  }
  // Calls that meet a locked database retry for up to 5000 ms before they fail with "database is
  // locked".
  if (sqlite3_busy_timeout(raw, 5000) != SQLITE_OK) return std::unexpected(db.error());
  return db;
}

std::expected<void, StoreError> Connection::exec_batch(const char* sql) {
  // sqlite3_exec runs the statements in order and stops at the first one that fails; the
  // statements before it keep their effect.
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(error());
  }
  return {};
}

std::expected<Statement, StoreError> Statement::prepare(const Connection& db,
                                                        std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    // On failure raw may be null or a partly made statement, and finalize accepts both.
    sqlite3_finalize(raw);
    return std::unexpected(db.error());
  }
  // The Statement keeps the address of db, not a copy of it.
  return Statement(db, raw);
}

std::expected<void, StoreError> Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so text may be a short-lived view. The length is
  // passed, so text needs no terminator and may hold NUL bytes.
  if (sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return std::unexpected(db_->error());
  }
  return {};
}

std::expected<bool, StoreError> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as busy or a constraint abort, becomes the connection's message.
  return std::unexpected(db_->error());
}

std::expected<std::string, StoreError> Statement::column_text(int index) const {
  // Checks the storage class first, so a number, blob or NULL is refused instead of being
  // converted to text.
  const int type = sqlite3_column_type(stmt_.get(), index);
  if (type != SQLITE_TEXT) {
    const char* name = type == SQLITE_INTEGER ? "Integer"
                       : type == SQLITE_FLOAT ? "Real"
                       : type == SQLITE_BLOB  ? "Blob"
                                              : "Null";
    const char* column = sqlite3_column_name(stmt_.get(), index);
    return std::unexpected(StoreError{"Invalid column type " + std::string(name) + " at index: " +
                                      std::to_string(index) + ", name: " + (column ? column : "")});
  }
  // Text is fetched before its byte count, as SQLite advises, so the count matches the form that
  // was returned.
  const auto* bytes = sqlite3_column_text(stmt_.get(), index);
  const int size = sqlite3_column_bytes(stmt_.get(), index);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::expected<void, StoreError> run(const Connection& db, std::string_view sql,
                                    std::initializer_list<std::string_view> params) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  // Parameters bind in list order to ?1, ?2 and so on. A list longer than the statement's
  // parameters fails at the bind.
  int index = 1;
  for (auto p : params) {
    if (auto r = stmt->bind_text(index++, p); !r) return r;
  }
  // Steps until done and discards any rows, so a SELECT or a RETURNING statement still runs to
  // completion.
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

}  // namespace brisenvolt::store::sql
