/*
 * Tests the one-time import of a legacy repos.json into the repos table, which load_repos performs
 * when the file is present. Each case writes the file into a fresh ConfigDir, loads, and compares
 * the stored rows. A file that imports is removed, and one that does not parse is renamed to the
 * first free repos.json.invalid name. One that cannot be read, or whose rows cannot be written,
 * stays in place and the load fails. FileAfter names the expected fate of the file, and stored
 * returns the rows in id order, so comparisons do not depend on insertion order.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "brisenvolt/store/repos.hpp"
#include "test_names.hpp"

namespace brisenvolt::store {
namespace {

enum class FileAfter { Deleted, Kept, MovedAside };

Rows stored(const ConfigDir& cfg) {
  return cfg.sql("SELECT id, path, display_name, kind FROM repos ORDER BY id");
}

TEST(Legacy, ImportTable) {
  // An absent kind, null and "repo" all store repo, while "group" and {"group":null} store group.
  // An outer array of positional entries reads like the object form, and on a repeated id or path
  // the first entry wins. Unknown keys are skipped at any depth, and values are stored without
  // normalizing. A parse failure, including a leading byte-order mark or "Group", sets the file
  // aside and the load still succeeds.
  const struct {
    const char* name;
    std::string content;
    Rows rows;
    FileAfter after;
  } cases[] = {
      {"empty list", R"({"repos":[]})", {}, FileAfter::Deleted},
      {"kinds",
       R"({"repos":[{"id":"1","path":"/p1","display_name":"n1"},)"
       R"({"id":"2","path":"/p2","display_name":"n2","kind":null},)"
       R"({"id":"3","path":"/p3","display_name":"n3","kind":"group"},)"
       R"({"id":"4","path":"/p4","display_name":"n4","kind":{"group":null}},)"
       R"({"id":"5","path":"/p5","display_name":"n5","kind":"repo"}]})",
       {{"1", "/p1", "n1", "repo"},
        {"2", "/p2", "n2", "repo"},
        {"3", "/p3", "n3", "group"},
        {"4", "/p4", "n4", "group"},
        {"5", "/p5", "n5", "repo"}},
       FileAfter::Deleted},
      {"array forms",
       "[[[\"1\",\"/p\",\"n\",null],\n [\"2\",\"/q\",\"m\",\"group\"]]]",
       {{"1", "/p", "n", "repo"}, {"2", "/q", "m", "group"}},
       FileAfter::Deleted},
      {"repeated id or path: the first wins",
       R"({"repos":[{"id":"a","path":"/x","display_name":"first"},)"
       R"({"id":"a","path":"/y","display_name":"second"},)"
       R"({"id":"b","path":"/x","display_name":"third"}]})",
       {{"a", "/x", "first", "repo"}},
       FileAfter::Deleted},
      {"unknown keys skipped at both levels",
       R"({"v":{"deep":[1,[2,{"k":null}]]},"repos":[{"id":"a","x":[{}],"path":"/a","display_name":"A"}]})",
       {{"a", "/a", "A", "repo"}},
       FileAfter::Deleted},
      {"stored as written",
       R"({"repos":[{"id":"","path":"rel/../x","display_name":""}]})",
       {{"", "rel/../x", "", "repo"}},
       FileAfter::Deleted},
      // Files that do not read are set aside, and the store goes on without them.
      {"not JSON", "nope", {}, FileAfter::MovedAside},
      {"no repos key", R"({"entries":[]})", {}, FileAfter::MovedAside},
      {"entry without display_name",
       R"({"repos":[{"id":"a","path":"/a"}]})",
       {},
       FileAfter::MovedAside},
      {"kind spelt with a capital",
       R"({"repos":[{"id":"a","path":"/a","display_name":"A","kind":"Group"}]})",
       {},
       FileAfter::MovedAside},
      {"byte-order mark", "\xEF\xBB\xBF{\"repos\":[]}", {}, FileAfter::MovedAside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir cfg;
    std::filesystem::create_directories(cfg.path());
    write_file(cfg.file("repos.json"), c.content);
    auto r = load_repos(cfg.path());
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(stored(cfg), c.rows);
    // Whether it was imported or set aside, repos.json is gone after a successful load.
    EXPECT_FALSE(std::filesystem::exists(cfg.file("repos.json")));
    // Set-aside content must match byte for byte, and every other fate must leave no .invalid
    // file.
    if (c.after == FileAfter::MovedAside) {
      EXPECT_EQ(read_file(cfg.file("repos.json.invalid")), c.content);
    } else {
      EXPECT_FALSE(std::filesystem::exists(cfg.file("repos.json.invalid")));
    }
  }
}

TEST(Legacy, ImportsOnceAndKeepsExistingRows) {
  ConfigDir cfg;
  ASSERT_TRUE(load_repos(cfg.path()));
  // A row already in the table takes precedence: the file's entry with the same id is skipped, not
  // merged.
  cfg.sql(
      "INSERT INTO repos (id, path, display_name, kind) VALUES ('a', '/mine', 'Mine', 'group')");
  write_file(cfg.file("repos.json"),
             R"({"repos":[{"id":"a","path":"/theirs","display_name":"Theirs"},)"
             R"({"id":"b","path":"/b","display_name":"B"}]})");
  ASSERT_TRUE(load_repos(cfg.path()));
  EXPECT_EQ(stored(cfg), (Rows{{"a", "/mine", "Mine", "group"}, {"b", "/b", "B", "repo"}}));
  EXPECT_FALSE(std::filesystem::exists(cfg.file("repos.json")));
  // Once the file is gone a removed entry stays removed.
  ASSERT_EQ(remove_repo(cfg.path(), "b"), true);
  ASSERT_TRUE(load_repos(cfg.path()));
  EXPECT_EQ(stored(cfg), (Rows{{"a", "/mine", "Mine", "group"}}));
}

TEST(Legacy, SettingAsideNeverOverwrites) {
  ConfigDir cfg;
  std::filesystem::create_directories(cfg.path());
  write_file(cfg.file("repos.json.invalid"), "one");
  // The base name and .1 are taken, so the file must go to .2 and neither earlier file may change.
  write_file(cfg.file("repos.json.invalid.1"), "two");
  write_file(cfg.file("repos.json"), "{");
  ASSERT_TRUE(load_repos(cfg.path()));
  EXPECT_EQ(read_file(cfg.file("repos.json.invalid")), "one");
  EXPECT_EQ(read_file(cfg.file("repos.json.invalid.1")), "two");
  EXPECT_EQ(read_file(cfg.file("repos.json.invalid.2")), "{");
}

TEST(Legacy, NoFreeNameKeepsTheFileAndTheError) {
  ConfigDir cfg;
  std::filesystem::create_directories(cfg.path());
  write_file(cfg.file("repos.json.invalid"), "taken");
  // Takes the base name and the suffixes 1 to 999, leaving none of the names that setting aside
  // tries.
  for (int n = 1; n < 1000; ++n) {
    write_file(cfg.path() / ("repos.json.invalid." + std::to_string(n)), "taken");
  }
  write_file(cfg.file("repos.json"), "{");
  // The failure repeats on every load and the file stays where it is, so its data is kept.
  for (int i = 0; i < 2; ++i) {
    auto r = load_repos(cfg.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "File exists (os error 17)");
  }
  EXPECT_EQ(read_file(cfg.file("repos.json")), "{");
  EXPECT_EQ(read_file(cfg.file("repos.json.invalid")), "taken");
}

TEST(Legacy, FailedInsertKeepsEarlierRowsAndTheFile) {
  ConfigDir cfg;
  ASSERT_TRUE(load_repos(cfg.path()));
  // The trigger aborts the third insert, c, to show what a failure partway through an import
  // leaves behind.
  cfg.sql(
      "CREATE TRIGGER refuse_c BEFORE INSERT ON repos WHEN NEW.id = 'c' "
      "BEGIN SELECT RAISE(ABORT, 'refused c'); END;");
  std::string entries;
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    if (!entries.empty()) entries += ",";
    entries += std::string(R"({"id":")") + id + R"(","path":"/)" + id + R"(","display_name":")" +
               id + R"("})";
  }
  write_file(cfg.file("repos.json"), R"({"repos":[)" + entries + "]}");
  auto r = load_repos(cfg.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "refused c");
  // a and b stay stored, so the rows inserted before the failure are not rolled back together, and
  // the file is kept for another try.
  EXPECT_EQ(stored(cfg), (Rows{{"a", "/a", "a", "repo"}, {"b", "/b", "b", "repo"}}));
  EXPECT_TRUE(std::filesystem::exists(cfg.file("repos.json")));

  cfg.sql("DROP TRIGGER refuse_c");
  // The retry adds c, d and e and skips a and b as repeats, which gives five rows and removes the
  // file.
  ASSERT_TRUE(load_repos(cfg.path()));
  EXPECT_EQ(stored(cfg).size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(cfg.file("repos.json")));
}

// Only a regular file is read. Anything else fails every operation, is left where it is, and
// never holds the caller: a pipe would wait for a writer, and a device may never end.
TEST(Legacy, OnlyARegularFileIsRead) {
  const struct {
    const char* name;
    // make creates the entry at repos.json, and error is the exact text each load must return.
    void (*make)(const std::filesystem::path&);
    const char* error;
  } cases[] = {
      {"folder", [](const auto& p) { std::filesystem::create_directories(p); },
       "Is a directory (os error 21)"},
      {"pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"device behind a link",
       [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir cfg;
    std::filesystem::create_directories(cfg.path());
    const auto file = cfg.file("repos.json");
    c.make(file);
    for (int i = 0; i < 2; ++i) {
      // The load runs on another thread so that a read which blocks is detected within 10 seconds.
      auto pending = std::async(std::launch::async, [&] { return load_repos(cfg.path()); });
      if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the import blocked";
        // Releases a reader stuck on the pipe, so that the test can end.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
      // get waits for the load, which must finish before cfg is destroyed because the lambda holds
      // cfg by reference.
      auto r = pending.get();
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.error);
    }
    // symlink_status checks the link itself rather than /dev/null, so this proves the entry is
    // still in place.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file)));
    // Unreadable entries are not set aside, unlike text that fails to parse.
    EXPECT_FALSE(std::filesystem::exists(cfg.file("repos.json.invalid")));
  }
}

}  // namespace
}  // namespace brisenvolt::store
