/*
 * Tests Dir on a temporary folder: listing with types and no dot entries, the errno from Dir::open
 * for a missing path, a file and a link opened with O_NOFOLLOW. It also checks that folder_names
 * reads a descriptor from the start each time without closing it.
 */
#include "brisenvolt/core/dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support.hpp"

namespace brisenvolt::core {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// readdir gives no defined order, so names are sorted before comparing.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Dir, ListsNamesWithTheirTypesAndSkipsDotEntries) {
  TempFolder t;
  t.write("file");
  fs::create_directory(t.path() / "sub");
  // The link is relative; type_of must report the link itself, not the folder it names.
  fs::create_symlink("sub", t.path() / "link");
  auto dir = Dir::open(t.str());
  ASSERT_TRUE(dir.has_value());
  std::vector<std::string> seen;
  while (const auto e = dir->next()) {
    auto type = dir->type_of(*e);
    ASSERT_TRUE(type.has_value());
    seen.push_back(std::string(e->name) + ":" + std::to_string(*type));
  }
  EXPECT_EQ(dir->error(), 0);
  EXPECT_EQ(sorted(seen), (std::vector<std::string>{"file:" + std::to_string(DT_REG),
                                                    "link:" + std::to_string(DT_LNK),
                                                    "sub:" + std::to_string(DT_DIR)}));
}

struct OpenCase {
  const char* name;
  std::string path;
  int flags;
  int number;
};

TEST(Dir, OpenFailsWithTheSystemsError) {
  TempFolder t;
  t.write("file");
  fs::create_symlink(t.path(), t.path() / "link");
  const OpenCase cases[] = {
      {"missing", t.str() + "/none", 0, ENOENT},
      {"a file", t.str() + "/file", 0, ENOTDIR},
      {"a link with O_NOFOLLOW", t.str() + "/link", O_NOFOLLOW, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = Dir::open(c.path, c.flags);
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().number, c.number);
  }
}

TEST(Dir, FolderNamesReadsFromTheStartAndLeavesTheDescriptorOpen) {
  TempFolder t;
  t.write("a");
  t.write("b");
  // One descriptor serves both passes. If folder_names closed it or left its offset at the end,
  // the second pass would fail or see nothing.
  const Fd fd(::open(t.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // A second listing of the same descriptor sees every name again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto names = folder_names(fd.get());
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(sorted(*names), (std::vector<std::string>{"a", "b"}));
  }
}

}  // namespace
}  // namespace brisenvolt::core
