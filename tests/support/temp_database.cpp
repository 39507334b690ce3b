/*
 * Gives tests raw SQLite access. sql opens the configuration database for each call, runs the
 * statement, collects the rows and closes it. Locker keeps one connection inside an exclusive
 * transaction from construction until the destructor rolls it back.
 */
#include "temp_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace brisenvolt::testing {

Rows ConfigDir::sql(const std::string& statement) const {
  std::filesystem::create_directories(path_);
  sqlite3* db = nullptr;
  Rows rows;
  if (sqlite3_open(db_file().c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
    // sqlite3_open can make a handle even when it fails, so it is closed here too.
    sqlite3_close(db);
    return rows;
  }
  char* message = nullptr;
  // Called once per result row; returning 0 lets sqlite3_exec go on to the next row.
  auto collect = [](void* out, int n, char** values, char**) {
    auto& r = *static_cast<Rows*>(out);
    r.emplace_back();
    for (int i = 0; i < n; ++i) r.back().push_back(values[i] ? values[i] : "<null>");
    return 0;
  };
  if (sqlite3_exec(db, statement.c_str(), collect, &rows, &message) != SQLITE_OK) {
    ADD_FAILURE() << statement << ": " << (message ? message : "");
  }
  sqlite3_free(message);
  sqlite3_close(db);
  return rows;
}

Locker::Locker(const std::filesystem::path& db_file) {
  // BEGIN EXCLUSIVE takes the lock at once, so other connections cannot write until the rollback.
  if (sqlite3_open(db_file.c_str(), &db_) != SQLITE_OK ||
      sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot lock: " << sqlite3_errmsg(db_);
  }
}

Locker::~Locker() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

}  // namespace brisenvolt::testing
