/*
 * Tests open_store and the loaders against a temporary config folder. They cover the creation of
 * folders, file and schema, repeated openings, the upgrade of an older repos table, and how
 * failures to open, read or lock come back as error text. ConfigDir's sql runs statements on the
 * database file inside its own folder, and schema and repos_columns turn sqlite_master and
 * table_info into rows that can be compared.
 */
#include "database.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "brisenvolt/store/preferences.hpp"
#include "brisenvolt/store/repos.hpp"
#include "test_names.hpp"

namespace brisenvolt::store {
namespace {

Rows schema(const ConfigDir& cfg) {
  return cfg.sql("SELECT type, name FROM sqlite_master ORDER BY type, name");
}

Rows repos_columns(const ConfigDir& cfg) {
  return cfg.sql("SELECT name, dflt_value FROM pragma_table_info('repos') ORDER BY cid");
}

TEST(Database, CreatesMissingFoldersAndTheSchema) {
  ConfigDir cfg;
  const auto nested = cfg.path() / "a" / "b";
  ASSERT_TRUE(open_store(nested));
  ASSERT_TRUE(std::filesystem::exists(nested / "brisenvolt.db"));
  ConfigDir probe;  // read the new database through the fixture's own handle
  std::filesystem::create_directories(probe.path());
  // cfg.sql only reaches the file in its own folder, so the nested database is copied there.
  std::filesystem::copy_file(nested / "brisenvolt.db", probe.db_file());
  // Each sqlite_autoindex entry comes from a PRIMARY KEY or UNIQUE constraint, so this list also
  // pins those constraints.
  const Rows want = {{"index", "sqlite_autoindex_custom_themes_1"},
                     {"index", "sqlite_autoindex_repos_1"},
                     {"index", "sqlite_autoindex_repos_2"},
                     {"index", "sqlite_autoindex_settings_1"},
                     {"table", "custom_themes"},
                     {"table", "repos"},
                     {"table", "settings"},
                     {"trigger", "repos_set_updated_at"}};
  EXPECT_EQ(schema(probe), want);
}

TEST(Database, SecondOpeningChangesNothing) {
  ConfigDir cfg;
  ASSERT_TRUE(open_store(cfg.path()));
  const auto first = schema(cfg);
  ASSERT_TRUE(open_store(cfg.path()));
  EXPECT_EQ(schema(cfg), first);
  // Six is the column count the upgrade test expects too, so a second opening adds no column.
  EXPECT_EQ(repos_columns(cfg).size(), 6u);
}

TEST(Database, UpgradesReposWithoutKindKeepingRows) {
  ConfigDir cfg;
  // Builds the older five-column repos table, with no kind column, before the store is ever
  // opened.
  cfg.sql(
      "CREATE TABLE repos (id TEXT PRIMARY KEY NOT NULL, path TEXT NOT NULL UNIQUE, "
      "display_name TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
      "INSERT INTO repos (id, path, display_name) VALUES ('/b', '/b', 'b'), ('/a', '/a', 'a');");
  auto repos = load_repos(cfg.path());
  ASSERT_TRUE(repos) << repos.error().text;
  const std::vector<core::RepoRef> want = {{"/a", "/a", "a", core::RepoKind::Repo},
                                           {"/b", "/b", "b", core::RepoKind::Repo}};
  EXPECT_EQ(*repos, want);
  EXPECT_EQ(cfg.sql("SELECT kind FROM repos"), (Rows{{"repo"}, {"repo"}}));
  const auto columns = repos_columns(cfg);
  ASSERT_EQ(columns.size(), 6u);
  // table_info reports the default as its SQL text, quotes included.
  EXPECT_EQ(columns[5], (std::vector<std::string>{"kind", "'repo'"}));
  // A later opening finds the column and adds no second one.
  ASSERT_TRUE(load_repos(cfg.path()));
  EXPECT_EQ(repos_columns(cfg).size(), 6u);
}

TEST(Database, FileThatIsNotADatabase) {
  ConfigDir cfg;
  std::filesystem::create_directories(cfg.path());
  const std::string junk(2048, 'x');
  brisenvolt::testing::write_file(cfg.db_file(), junk);
  // Both loads must give the same error and leave the junk exactly as it was, so a failed open
  // never replaces the file.
  for (int i = 0; i < 2; ++i) {
    auto r = load_preferences(cfg.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "file is not a database");
  }
  EXPECT_EQ(brisenvolt::testing::read_file(cfg.db_file()), junk);
}

TEST(Database, DatabaseThatCannotBeOpenedNamesItsPath) {
  ConfigDir cfg;
  // A folder at the database's own path makes the open fail with cannot-open, which appends the
  // path.
  std::filesystem::create_directories(cfg.db_file());
  auto r = load_repos(cfg.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "unable to open database file: " + cfg.db_file().string());
}

TEST(Database, FolderThatIsAFile) {
  ConfigDir cfg;
  std::filesystem::create_directories(cfg.path().parent_path());
  // The config folder's path is taken by a regular file, so no folder can be made there.
  brisenvolt::testing::write_file(cfg.path(), "x");
  auto r = load_repos(cfg.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Not a directory (os error 20)");
}

// URI names are allowed on open; a relative folder must still name a file, not a URI.
TEST(Database, RelativeFolderThatLooksLikeAUri) {
  brisenvolt::testing::TempDir work;
  const auto before = std::filesystem::current_path();
  // The working folder changes so the relative name lands inside work. It is restored before any
  // ASSERT, because a failing ASSERT would leave the test early.
  std::filesystem::current_path(work.path());
  // With SQLITE_OPEN_URI on, a name that starts with file: would be read as a URI, and mode=memory
  // would keep nothing on disk.
  const std::filesystem::path dir = "file:cfg?mode=memory";
  Preferences p = default_preferences();
  p.themeId = "kept";
  auto saved = save_preferences(dir, p);
  auto loaded = load_preferences(dir);
  std::filesystem::current_path(before);
  ASSERT_TRUE(saved) << saved.error().text;
  // Equal preferences after a fresh load, together with the file on disk, show that the data went
  // to a real file.
  EXPECT_EQ(loaded, p);
  EXPECT_TRUE(std::filesystem::is_regular_file(work.path() / dir / "brisenvolt.db"));
}

TEST(Database, LockedPastTheBusyTimeoutThenFree) {
  ConfigDir cfg;
  ASSERT_TRUE(open_store(cfg.path()));
  {
    // The block ends the Locker's life before the last load.
    testing::Locker lock(cfg.db_file());
    const auto start = std::chrono::steady_clock::now();
    auto r = load_repos(cfg.path());
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "database is locked");
    // The busy timeout is 5000 ms. Expecting at least 4500 ms allows for clock slack and still
    // proves the call waited instead of failing at once.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
  }
  // Once the lock is released, the same load succeeds, so the failure left nothing broken.
  EXPECT_TRUE(load_repos(cfg.path()));
}

}  // namespace
}  // namespace brisenvolt::store
