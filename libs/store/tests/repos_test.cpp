/*
 * Tests add_repo, load_repos and remove_repo, each against a fresh ConfigDir from test_names.hpp,
 * and some also use a TempDir for real folders. Some tests call load_repos first and then write
 * rows straight into the repos table with cfg.sql, so that the readers meet rows that add_repo
 * would never write. Others write a legacy repos.json before the first call to see how its entries
 * meet new ones. The checks cover how a path is matched to a stored entry, how entries are
 * ordered, how the kind and text columns are read, and how removal picks a row.
 */
#include "brisenvolt/store/repos.hpp"

#include <gtest/gtest.h>

#include "test_names.hpp"

namespace brisenvolt::store {
namespace {
using core::RepoKind;
using core::RepoRef;

// Display names in the order load_repos returned them, for comparing orderings.
std::vector<std::string> names(const std::vector<RepoRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.display_name);
  return out;
}

TEST(Repos, AddAnswersTheStoredEntry) {
  ConfigDir cfg;
  TempDir work;
  const auto dir = work.path() / "proj";
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(dir, work.path() / "alias");
  // The stored entry uses the folder's path as both id and path, its last component as the name,
  // and the kind of the first call.
  const RepoRef want{dir.string(), dir.string(), "proj", RepoKind::Group};

  const struct {
    const char* name;
    std::string path;
    bool is_group;
  } cases[] = {
      {"first registration", dir.string(), true},
      {"again, as a repository: the first kind stays", dir.string(), false},
      {"through a link", (work.path() / "alias").string(), false},
      {"with a trailing slash and a dot", dir.string() + "/./", false},
  };
  // Every spelling of the same folder (a link, a trailing "/./") and a change of kind all return
  // the entry stored by the first call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = add_repo(cfg.path(), c.path, c.is_group);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, want);
  }
  // One row is left, and min over the comparison is 1 only if updated_at still equals created_at
  // in every row: the repeat calls did not rewrite it.
  EXPECT_EQ(cfg.sql("SELECT count(*), min(updated_at = created_at) FROM repos"),
            (Rows{{"1", "1"}}));
}

TEST(Repos, RootIsNamedByItsWholePath) {
  ConfigDir cfg;
  // "/" has no last component, so its whole path becomes the display name.
  auto r = add_repo(cfg.path(), "/", true);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (RepoRef{"/", "/", "/", RepoKind::Group}));
}

TEST(Repos, MissingPathTouchesNoDatabase) {
  ConfigDir cfg;
  TempDir work;
  // The folder does not exist, so the call fails with the OS error text. Since the config dir is
  // still absent afterwards, the path is checked before anything is created.
  auto r = add_repo(cfg.path(), (work.path() / "nope").string(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(cfg.path()));
}

// An imported entry may hold a folder's canonical path under another id.
TEST(Repos, PathStoredUnderAnotherIdAnswersThatEntry) {
  ConfigDir cfg;
  TempDir work;
  const auto dir = work.path().string();
  std::filesystem::create_directories(cfg.path());
  // Two legacy entries: one with the exact folder path and one with a trailing slash.
  write_file(cfg.file("repos.json"), R"({"repos":[{"id":"legacy-1","path":")" + dir +
                                         R"(","display_name":"Old name","kind":"group"},)"
                                         R"({"id":"legacy-2","path":")" +
                                         dir + R"(/","display_name":"Other form"}]})");
  // Called as a repository, yet it returns legacy-1 with its id, name and group kind, because its
  // stored path equals the folder's path.
  auto r = add_repo(cfg.path(), dir, false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (RepoRef{"legacy-1", dir, "Old name", RepoKind::Group}));
  auto all = load_repos(cfg.path());
  ASSERT_TRUE(all);
  // Both legacy entries are listed and no row was added for the call.
  EXPECT_EQ(all->size(), 2u);
}

TEST(Repos, OtherFormOfALegacyPathIsANewEntry) {
  ConfigDir cfg;
  TempDir work;
  const auto dir = work.path().string();
  std::filesystem::create_directories(cfg.path());
  write_file(cfg.file("repos.json"),
             R"({"repos":[{"id":"legacy","path":")" + dir + R"(/.","display_name":"L"}]})");
  auto r = add_repo(cfg.path(), dir, true);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->id, dir);
  EXPECT_EQ(load_repos(cfg.path())->size(), 2u);
}

TEST(Repos, OrderFoldsAsciiLettersOnly) {
  ConfigDir cfg;
  // This first call creates the database and table, so the direct INSERT below has a target.
  ASSERT_TRUE(load_repos(cfg.path()));
  cfg.sql(
      "INSERT INTO repos (id, path, display_name, kind) VALUES "
      "('1', '/z/beta', 'beta', 'repo'), ('2', '/z/Alpha', 'Alpha', 'repo'),"
      "('3', '/z/alpha2', 'alpha2', 'repo'), ('4', '/B/same', 'same', 'repo'),"
      "('5', '/a/same', 'same', 'repo'), ('6', '/x', '\xC3\xA4"
      "a', 'repo'),"
      "('7', '/y', '\xC3\x84"
      "z', 'repo')");
  auto repos = load_repos(cfg.path());
  ASSERT_TRUE(repos);
  // Upper-case umlaut sorts by its bytes, before the lower-case one.
  EXPECT_EQ(names(*repos),
            (std::vector<std::string>{"Alpha", "alpha2", "beta", "same", "same", "\xC3\x84z",
                                      "\xC3\xA4"
                                      "a"}));
  // The tie on "same" is settled by path, also with ASCII letters folded: "/a/same" comes before
  // "/B/same", which plain byte order would reverse.
  EXPECT_EQ((*repos)[3].path, "/a/same");
  EXPECT_EQ((*repos)[4].path, "/B/same");
}

TEST(Repos, KindColumnIsGroupOnlyWhenExact) {
  ConfigDir cfg;
  ASSERT_TRUE(load_repos(cfg.path()));
  // Only the exact text 'group' reads as Group. 'Group' and any other text read as Repo rather
  // than failing the list.
  cfg.sql(
      "INSERT INTO repos (id, path, display_name, kind) VALUES ('a', '/a', 'a', 'Group'),"
      "('b', '/b', 'b', 'group'), ('c', '/c', 'c', 'other')");
  auto repos = load_repos(cfg.path());
  ASSERT_TRUE(repos);
  ASSERT_EQ(repos->size(), 3u);
  EXPECT_EQ((*repos)[0].kind, RepoKind::Repo);
  EXPECT_EQ((*repos)[1].kind, RepoKind::Group);
  EXPECT_EQ((*repos)[2].kind, RepoKind::Repo);
}

TEST(Repos, ColumnThatIsNotTextFailsTheList) {
  ConfigDir cfg;
  ASSERT_TRUE(load_repos(cfg.path()));
  // A hex literal stores a blob. One non-text column fails the whole list, and the error names its
  // index and column.
  cfg.sql("INSERT INTO repos (id, path, display_name, kind) VALUES ('a', '/a', X'35', 'repo')");
  auto repos = load_repos(cfg.path());
  ASSERT_FALSE(repos);
  EXPECT_EQ(repos.error().text, "Invalid column type Blob at index: 2, name: display_name");
}

// Another program may write bytes that are not UTF-8; each maximal ill-formed piece reads as one
// U+FFFD, so that every reply carrying the entries is valid JSON.
TEST(Repos, TextThatIsNotUtf8ReadsLossily) {
  const struct {
    const char* name;
    const char* hex;  // written into every column as text
    std::string read;
  } cases[] = {
      {"lone continuation byte", "2F6180", "/a\xEF\xBF\xBD"},
      {"truncated sequence is one piece", "2FE2822F", "/\xEF\xBF\xBD/"},
      {"overlong form is two pieces", "C0AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate is three pieces", "EDA080", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid text stays", "2FC3A4", "/\xC3\xA4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each case, so every load sees exactly one row.
    ConfigDir cfg;
    ASSERT_TRUE(load_repos(cfg.path()));
    // CAST to TEXT stores the raw bytes as text without any UTF-8 check. The same text goes into
    // id, path and display_name.
    const std::string text = std::string("CAST(X'") + c.hex + "' AS TEXT)";
    cfg.sql("INSERT INTO repos (id, path, display_name, kind) VALUES (" + text + ", " + text +
            ", " + text + ", 'group')");
    auto repos = load_repos(cfg.path());
    ASSERT_TRUE(repos) << repos.error().text;
    ASSERT_EQ(repos->size(), 1u);
    EXPECT_EQ((*repos)[0], (RepoRef{c.read, c.read, c.read, RepoKind::Group}));
  }
}

// The page holds the lossy form of such an id, and must still be able to remove the entry, and
// only that one.
TEST(Repos, RemoveAnIdThatIsNotUtf8ByItsLossyText) {
  // Three rows whose ids read the same after lossy decoding: two written from hex and one holding
  // a real U+FFFD.
  ConfigDir cfg;
  ASSERT_TRUE(load_repos(cfg.path()));
  cfg.sql("INSERT INTO repos (id, path, display_name) VALUES (CAST(X'2F6180' AS TEXT), '/a', 'a')");
  cfg.sql("INSERT INTO repos (id, path, display_name) VALUES (CAST(X'2F6181' AS TEXT), '/b', 'b')");
  cfg.sql("INSERT INTO repos (id, path, display_name) VALUES ('/a\xEF\xBF\xBD', '/c', 'c')");
  // Each call removes at most one row: the exact text match first, then the lossy matches one at a
  // time, 'a' before 'b'.
  EXPECT_EQ(remove_repo(cfg.path(), "/a\xEF\xBF\xBD"), true);  // the valid one, exactly
  EXPECT_EQ(remove_repo(cfg.path(), "/a\xEF\xBF\xBD"), true);  // then the first lossy match
  EXPECT_EQ(names(*load_repos(cfg.path())), std::vector<std::string>{"b"});
  EXPECT_EQ(remove_repo(cfg.path(), "/a\xEF\xBF\xBD"), true);
  EXPECT_EQ(remove_repo(cfg.path(), "/a\xEF\xBF\xBD"), false);
  EXPECT_EQ(load_repos(cfg.path())->size(), 0u);
}

TEST(Repos, RemoveByExactId) {
  ConfigDir cfg;
  ASSERT_TRUE(load_repos(cfg.path()));
  cfg.sql("INSERT INTO repos (id, path, display_name) VALUES ('Abc', '/a', 'a')");
  // Ids are matched case-sensitively.
  EXPECT_EQ(remove_repo(cfg.path(), "abc"), false);
  EXPECT_EQ(remove_repo(cfg.path(), "Abc"), true);
  EXPECT_EQ(remove_repo(cfg.path(), "Abc"), false);
  EXPECT_EQ(load_repos(cfg.path())->size(), 0u);
}

}  // namespace
}  // namespace brisenvolt::store
