/*
 * Tests the file helpers on temporary folders: where walk_to_last stops and which errno it
 * records, and folder creation that stops at links. It also covers create_entry_at refusing an
 * existing name, read_all's limit, remove_below with and without keep, and link reading and
 * resolving. Links into a sibling folder check that neither the walk nor the removal reaches what
 * they point to.
 */
#include "brisenvolt/core/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support.hpp"

namespace brisenvolt::core {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Reads a file as raw bytes for comparison.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// stopped_at is the name the walk returns, either the last component or the one that did not open,
// and error is the errno it records.
struct WalkCase {
  const char* name;
  std::string_view path;
  std::string stopped_at;
  int error;
};

TEST(Files, WalkToLastStopsWhereAFolderDoesNotOpen) {
  TempFolder t;
  t.write("a/b/file");
  t.write("outside/secret");
  // a/link points at outside, so a walk that followed it would reach outside/secret.
  fs::create_symlink(t.path() / "outside", t.path() / "a/link");
  const WalkCase cases[] = {
      {"plain path", "a/b/file", "file", 0},
      {"empty and dot names skipped", "a//./b/file", "file", 0},
      {"a link on the way is not followed", "a/link/secret", "link", ENOTDIR},
      {"a file on the way", "a/b/file/x", "file", ENOTDIR},
      {"a missing folder", "a/none/x", "none", ENOENT},
      {"one name", "a", "a", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto walk = walk_to_last(t.str(), c.path);
    // Even a walk that stopped early is a value, with the failure in its error field.
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(walk->name, c.stopped_at);
    EXPECT_EQ(walk->error, c.error);
  }
}

TEST(Files, WalkToLastCreatesMissingFoldersButNeverThroughALink) {
  TempFolder t;
  fs::create_directory(t.path() / "outside");
  fs::create_symlink(t.path() / "outside", t.path() / "link");
  auto made = walk_to_last(t.str(), "x/y/name", true);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->error, 0);
  EXPECT_TRUE(fs::is_directory(t.path() / "x/y"));
  // With create set, a link on the way still gives ENOTDIR, and no folder appears in the link's
  // target.
  auto through = walk_to_last(t.str(), "link/y/name", true);
  ASSERT_TRUE(through.has_value());
  EXPECT_EQ(through->error, ENOTDIR);
  EXPECT_FALSE(fs::exists(t.path() / "outside/y"));
  // A missing root is not created; the call itself fails.
  EXPECT_FALSE(walk_to_last(t.str() + "/none", "a", true).has_value());
}

TEST(Files, CreateEntryAtMakesAFileOrALinkAndNeverReplaces) {
  TempFolder t;
  auto dir = open_folder_at(AT_FDCWD, t.str().c_str());
  ASSERT_TRUE(dir.has_value());
  ASSERT_TRUE(create_entry_at(dir->get(), "f", "content", 0644).has_value());
  EXPECT_EQ(read_text(t.path() / "f"), "content");
  ASSERT_TRUE(create_entry_at(dir->get(), "l", "f", 0, true).has_value());
  EXPECT_EQ(fs::read_symlink(t.path() / "l"), "f");
  // Both a file and a link over the existing "f" fail with EEXIST, and the file keeps its content.
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link);
    auto again = create_entry_at(dir->get(), "f", "other", 0644, link);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(display(again.error()), "File exists (os error 17)");
  }
  EXPECT_EQ(read_text(t.path() / "f"), "content");
}

TEST(Files, ReadAllReadsToTheEndOrTheLimit) {
  TempFolder t;
  const std::string big(200000, 'z');  // more than one read
  t.write("big", big);
  // Limit 0 reads nothing because the loop never starts. The largest limit reads all 200000 bytes:
  // three full 65536-byte buffers, then 3392 bytes.
  const struct {
    const char* name;
    std::size_t limit;
    std::size_t size;
  } cases[] = {
      {"whole file", std::numeric_limits<std::size_t>::max(), big.size()},
      {"cut at the limit", 70000, 70000},
      {"nothing", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fd fd(::open((t.path() / "big").c_str(), O_RDONLY | O_CLOEXEC));
    auto bytes = read_all(fd.get(), c.limit);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), c.size);
  }
  // An invalid descriptor fails with EBADF.
  EXPECT_EQ(read_all(-1).error().number, EBADF);
}

TEST(Files, RemoveBelowKeepsWhatKeepNamesAndNeverFollowsLinks) {
  TempFolder t;
  t.write("outside/precious");
  t.write("tree/a.txt");
  t.write("tree/keep.txt");
  t.write("tree/sub/b.txt");
  t.write("tree/kept/c.txt");
  t.write("tree/emptied/d/e.txt");
  fs::create_symlink(t.path() / "outside", t.path() / "tree/link");
  auto dir = open_folder_at(AT_FDCWD, (t.path() / "tree").c_str());
  ASSERT_TRUE(dir.has_value());
  std::vector<std::string> asked;
  bool empty = true;
  // rel "tree/" makes keep see paths such as "tree/a.txt" and "tree/kept/". Keeping
  // "tree/sub/b.txt" leaves sub in place because it does not become empty.
  auto r = remove_below(dir->get(), "tree/", [&](const std::string& p) {
    asked.push_back(p);
    return p == "tree/keep.txt" || p == "tree/kept/" || p == "tree/sub/b.txt";
  }, empty);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(empty);
  EXPECT_TRUE(fs::exists(t.path() / "tree/keep.txt"));
  EXPECT_TRUE(fs::exists(t.path() / "tree/kept/c.txt"));
  EXPECT_TRUE(fs::exists(t.path() / "tree/sub/b.txt"));
  EXPECT_FALSE(fs::exists(t.path() / "tree/a.txt"));
  // e.txt is removed, then d, then emptied, each once it is empty.
  EXPECT_FALSE(fs::exists(t.path() / "tree/emptied"));
  // The link itself is removed, and outside/precious survives.
  EXPECT_FALSE(fs::is_symlink(t.path() / "tree/link"));
  EXPECT_TRUE(fs::exists(t.path() / "outside/precious"));
  // A kept folder is not read.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "tree/kept/c.txt"), 0);

  bool all_gone = false;
  // With no keep, everything below tree is removed and all_gone becomes true.
  ASSERT_TRUE(remove_below(dir->get(), "", nullptr, all_gone).has_value());
  EXPECT_TRUE(all_gone);
  EXPECT_TRUE(fs::is_empty(t.path() / "tree"));
  EXPECT_TRUE(fs::exists(t.path() / "outside/precious"));
}

TEST(Files, LinksAreReadAndResolvedWhateverTheirLength) {
  TempFolder t;
  t.write("real/file");
  const std::string long_target(1000, 'x');  // past the first guess of the buffer's size
  fs::create_symlink(long_target, t.path() / "long");
  fs::create_symlink("real", t.path() / "link");
  fs::create_symlink("none", t.path() / "gone");
  auto read = read_link_at(AT_FDCWD, (t.path() / "long").c_str());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, long_target);
  // readlinkat on something that is not a link fails with EINVAL.
  EXPECT_EQ(read_link_at(AT_FDCWD, (t.path() / "real").c_str()).error().number, EINVAL);
  // link resolves to real and "." is dropped, giving the canonical path of real/file.
  auto resolved = real_path(t.str() + "/link/./file");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, fs::canonical(t.path() / "real/file").string());
  // A link to a missing target fails to resolve with ENOENT.
  EXPECT_EQ(real_path(t.str() + "/gone").error().number, ENOENT);
}

}  // namespace
}  // namespace brisenvolt::core
