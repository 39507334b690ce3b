#pragma once
// Owners of the SQLite handles. Every statement is prepared, every parameter bound as text with
// its length, every column read as text. Errors carry SQLite's own message.

#include <sqlite3.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brisenvolt/store/error.hpp"

namespace brisenvolt::store::sql {

class Connection {
 public:
  // Opens (creating when missing) with read-write, create, URI, no-mutex and extended result
  // codes, then sets the 5000 ms busy timeout. The handle is closed on every failure.
  static std::expected<Connection, StoreError> open(const std::string& path);

  sqlite3* get() const { return db_.get(); }
  StoreError error() const;
  // Runs a text of several statements that take no parameters.
  std::expected<void, StoreError> exec_batch(const char* sql);
  int changes() const { return sqlite3_changes(db_.get()); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Close> db_;
};

class Statement {
 public:
  static std::expected<Statement, StoreError> prepare(const Connection& db, std::string_view sql);

  // Binds ?index (from 1) to text; SQLite copies the bytes.
  std::expected<void, StoreError> bind_text(int index, std::string_view text);
  // true: a row is ready; false: the statement is done.
  std::expected<bool, StoreError> step();
  // Column index of the current row as text; any other storage class is refused by name.
  std::expected<std::string, StoreError> column_text(int index) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  Statement(const Connection& db, sqlite3_stmt* s) : db_(&db), stmt_(s) {}
  const Connection* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// Runs a statement with text parameters to completion.
std::expected<void, StoreError> run(const Connection& db, std::string_view sql,
                                    std::initializer_list<std::string_view> params = {});

}  // namespace brisenvolt::store::sql
