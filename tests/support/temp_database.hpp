#pragma once
// A temporary configuration folder, and a direct SQLite handle on its database for looking at
// rows or shaping them as an older version or another program would have.

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.hpp"

struct sqlite3;

namespace brisenvolt::testing {

using Rows = std::vector<std::vector<std::string>>;

class ConfigDir {
 public:
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const char* name) const { return path_ / name; }
  std::filesystem::path db_file() const { return file("brisenvolt.db"); }

  // Runs sql on the database (created when missing) and answers every row as text; a NULL
  // column reads as "<null>". Fails the test on an SQLite error.
  Rows sql(const std::string& statement) const;

 private:
  TempDir root_;
  std::filesystem::path path_ = root_.path() / "config";
};

// Holds an exclusive lock on a database until destroyed.
class Locker {
 public:
  explicit Locker(const std::filesystem::path& db_file);
  ~Locker();
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace brisenvolt::testing
