/*
 * Tests the index reader against files the git command line writes. Entries are printed in the
 * formats of `git ls-files -s --debug` and `git ls-files -t -v` and compared with git's own output
 * for versions 2 to 4, extended flags and conflict stages. Further tests check the cache-tree
 * against `git ls-tree`, expect split and sparse indexes to be refused, and watch for an index
 * replaced on disk. Others feed parse_index_bytes copies of a real index that are edited by offset
 * with the big-endian helpers, cut short, or randomly altered.
 */
#include "index_file.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads exactly 20 bytes and gives 40 lowercase hex digits.
std::string hex(const std::uint8_t* id) {
  std::string out;
  char two[3];
  for (int i = 0; i < 20; ++i) {
    // snprintf writes two digits and a terminating NUL, hence the three-byte buffer.
    std::snprintf(two, sizeof two, "%02x", id[i]);
    out += two;
  }
  return out;
}

// The index as `git ls-files -s --debug` prints it.
std::string as_ls_files_debug(const IndexFile& index) {
  std::ostringstream out;
  for (const IndexEntry& e : index.entries()) {
    char line[256];
    // The mode is printed in six octal digits, e.g. 100644 for a regular file, followed by the id
    // and the stage.
    std::snprintf(line, sizeof line, "%06o %s %d\t", e.mode(), hex(e.id()).c_str(), e.stage());
    out << line << e.path() << "\n";
    // To match git's output, the low 12 bits, which hold the name length, are cleared, and the
    // extended flags are moved into bits 16 to 31.
    const std::uint32_t flags = (e.flags() & 0xf000u) | (std::uint32_t{e.extended_flags()} << 16);
    std::snprintf(line, sizeof line,
                  "  ctime: %u:%u\n  mtime: %u:%u\n  dev: %u\tino: %u\n  uid: %u\tgid: %u\n"
                  "  size: %u\tflags: %x\n",
                  e.ctime_sec(), e.ctime_nsec(), e.mtime_sec(), e.mtime_nsec(), e.dev(), e.ino(),
                  e.uid(), e.gid(), e.size(), flags);
    out << line;
  }
  return out.str();
}

// The index as `git ls-files -t -v` tags it: S skip-worktree, H cached, M unmerged; lower case
// when assume-unchanged.
std::string as_ls_files_tags(const IndexFile& index) {
  std::string out;
  for (const IndexEntry& e : index.entries()) {
    // A nonzero stage wins over skip-worktree, so a conflicted entry is always tagged M.
    char tag = e.stage() != 0 ? 'M' : e.skip_worktree() ? 'S' : 'H';
    // Adding 'a' - 'A' lower-cases the tag, as git shows assume-unchanged entries.
    if (e.assume_valid()) tag = static_cast<char>(tag - 'A' + 'a');
    out += std::string(1, tag) + " " + std::string(e.path()) + "\n";
  }
  return out;
}

Bytes bytes_of(const fs::path& file) {
  const std::string text = read_file(file);
  return Bytes(text.begin(), text.end());
}

std::expected<IndexFile, IndexError> parse(const Bytes& b) {
  return parse_index_bytes(b.data(), b.size());
}

// Names of every kind that shape the format: long ones (past the 12-bit length), ones that share
// long prefixes (version 4), and ones beside a folder of their own name.
void varied_tree(const fs::path& r) {
  write_file(r / "a.txt", "a\n");
  write_file(r / "a-b", "ab\n");
  write_file(r / "a/b/c.txt", "c\n");
  write_file(r / "a/b/d.txt", "d\n");
  write_file(r / "a/b.txt", "b\n");
  // A non-ASCII name in UTF-8 bytes. The comparisons pass core.quotePath=false so git prints it
  // unquoted.
  write_file(r / "z\xc3\xa9.txt", "e\n");
  // Two long folder names give a real file whose path is over 450 bytes.
  write_file(r / (std::string(250, 'n') + "/" + std::string(200, 'm') + "/file"), "long\n");
  fs::create_symlink("a.txt", r / "link");
  write_file(r / "tool", "#!/bin/sh\n");
  fs::permissions(r / "tool", fs::perms::owner_exec, fs::perm_options::add);
  // A path past the 12 bits of an entry's name length, in the index only: no file system takes it.
  std::string deep;
  // Twenty components of 220 characters plus their slashes and "end" make 4423 bytes, past the
  // 4095 that 12 bits can count.
  for (int i = 0; i < 20; ++i) deep += std::string(220, static_cast<char>('c' + i % 20)) + "/";
  // The entry points at a real blob written from a.txt, and --cacheinfo adds it to the index with
  // no file behind it.
  const std::string blob = git_output(r, {"hash-object", "-w", "a.txt"}).substr(0, 40);
  git(r, {"update-index", "--add", "--cacheinfo", "100644," + blob + "," + deep + "end"});
}

struct GitIndexCase {
  const char* name;
  std::function<void(const fs::path&)> make;
  // The index version the reader must report for the case.
  int version;
};

// Every entry's fields are git's own, on indexes git wrote in each version.
TEST(IndexFile, ReadsEveryEntryAsGitDoes) {
  const GitIndexCase cases[] = {
      {"version 2",
       [](const fs::path& r) {
         git(r, {"add", "-A"});
       },
       2},
      {"version 3 with skip-worktree, intent-to-add and assume-unchanged",
       [](const fs::path& r) {
         git(r, {"add", "-A"});
         git(r, {"commit", "-q", "-m", "base"});
         git(r, {"update-index", "--skip-worktree", "a/b/c.txt"});
         git(r, {"update-index", "--assume-unchanged", "a.txt"});
         write_file(r / "new.txt", "n\n");
         // add -N records an intent-to-add entry, and the case expects the file written as version
         // 3.
         git(r, {"add", "-N", "new.txt"});
       },
       3},
      {"version 4",
       [](const fs::path& r) {
         git(r, {"add", "-A"});
         // Version 4 stores each path as a count of bytes dropped from the previous path plus a
         // new suffix.
         git(r, {"update-index", "--index-version", "4"});
       },
       4},
      {"version 4 with extended flags",
       [](const fs::path& r) {
         git(r, {"add", "-A"});
         git(r, {"update-index", "--index-version", "4"});
         // Marking skip-worktree after the conversion gives a version 4 file carrying extended
         // flags.
         git(r, {"update-index", "--skip-worktree", "a/b.txt"});
       },
       4},
      {"stages of a conflict",
       [](const fs::path& r) {
         git(r, {"add", "-A"});
         git(r, {"commit", "-q", "-m", "base"});
         git(r, {"switch", "-q", "-c", "side"});
         commit_files(r, {{"a.txt", "side\n"}});
         git(r, {"switch", "-q", "main"});
         commit_files(r, {{"a.txt", "main\n"}});
         // try_git is used because the merge stops on the conflict, leaving stages 1 to 3 of a.txt
         // in the index.
         try_git(r, {"merge", "-q", "side"});
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    varied_tree(dir.path());
    c.make(dir.path());
    auto index = read_index_file((dir.path() / ".git/index").string());
    ASSERT_TRUE(index) << describe(index.error());
    EXPECT_EQ(index->version(), c.version);
    EXPECT_EQ(as_ls_files_debug(*index),
              git_output(dir.path(), {"-c", "core.quotePath=false", "ls-files", "-s", "--debug"}));
    EXPECT_EQ(as_ls_files_tags(*index),
              git_output(dir.path(), {"-c", "core.quotePath=false", "ls-files", "-t", "-v"}));
    // A subset of every entry reads the same once the file's mapping is gone.
    std::vector<std::uint32_t> all(index->entries().size());
    std::iota(all.begin(), all.end(), 0u);
    const std::string debug = as_ls_files_debug(*index);
    // A subset naming every position copies all entries. Resetting *index afterwards drops the
    // original's file mapping, so the copy's output shows it does not depend on that mapping.
    IndexFile copy = index->subset(all);
    *index = IndexFile();
    EXPECT_EQ(as_ls_files_debug(copy), debug);
    // The copy must still report the file on disk as unchanged.
    EXPECT_TRUE(copy.unchanged());
  }
}

// The cache-tree names the trees git wrote: valid folders carry their tree's id and the count of
// entries below them; folders changed since are invalid, and their neighbours stay valid.
TEST(IndexFile, ReadsTheCacheTreeAsGitWroteIt) {
  TempDir dir;
  const fs::path& r = dir.path();
  init_repo(r);
  varied_tree(r);
  git(r, {"add", "-A"});
  // write-tree prints the root tree's id, which is stored under the empty folder name.
  const std::string root = git_output(r, {"write-tree"});
  git(r, {"commit", "-q", "-m", "base"});
  std::map<std::string, std::string> trees{{"", root.substr(0, 40)}};
  std::istringstream listing(git_output(r, {"ls-tree", "-d", "-r", "HEAD"}));
  for (std::string line; std::getline(listing, line);) {
    // Each ls-tree line reads "040000 tree <id>\t<path>", so the 40-digit id starts at column 12.
    trees[line.substr(line.find('\t') + 1)] = line.substr(12, 40);
  }
  // Staging a change under a/b invalidates a/b and every folder above it, the root included, while
  // their siblings stay valid.
  write_file(r / "a/b/c.txt", "changed\n");
  git(r, {"add", "a/b/c.txt"});

  auto index = read_index_file((r / ".git/index").string());
  ASSERT_TRUE(index) << describe(index.error());
  ASSERT_NE(index->cache_tree(), nullptr);
  for (const auto& [folder, id] : trees) {
    SCOPED_TRACE("folder '" + folder + "'");
    const CacheTreeNode* node = index->cache_tree_node(folder);
    ASSERT_NE(node, nullptr);
    const bool changed = folder.empty() || folder == "a" || folder == "a/b";
    if (changed) {
      // An entry count of -1 marks an invalid folder, whose id is not checked.
      EXPECT_EQ(node->entry_count, -1);
      continue;
    }
    ASSERT_GE(node->entry_count, 0);
    EXPECT_EQ(hex(node->id), id);
    std::size_t below = 0;
    // Counts the index entries whose path lies below the folder. The root never reaches this line,
    // since it is among the changed folders.
    for (const auto& e : index->entries()) below += e.path().starts_with(folder + "/") ? 1 : 0;
    EXPECT_EQ(static_cast<std::size_t>(node->entry_count), below);
  }
  EXPECT_EQ(index->cache_tree_node("no such folder"), nullptr);
}

TEST(IndexFile, RefusesTheSplitAndTheSparseIndexByName) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> commands;
    IndexError::Kind kind;
  };
  const Case cases[] = {
      {"split index", {{"update-index", "--split-index"}}, IndexError::Kind::SplitIndex},
      {"sparse index",
       {{"sparse-checkout", "init", "--cone", "--sparse-index"}, {"sparse-checkout", "set", "a"}},
       IndexError::Kind::SparseIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    varied_tree(dir.path());
    git(dir.path(), {"add", "-A"});
    git(dir.path(), {"commit", "-q", "-m", "base"});
    for (const auto& command : c.commands) git(dir.path(), command);
    auto index = read_index_file((dir.path() / ".git/index").string());
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().kind, c.kind) << describe(index.error());
  }
}

TEST(IndexFile, AMissingIndexIsEmptyAndAReplacedOneIsSeen) {
  TempDir dir;
  init_repo(dir.path());
  const std::string file = (dir.path() / ".git/index").string();
  auto none = read_index_file(file);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries().empty());
  // A missing file has no stamp, yet unchanged holds as long as the file stays missing.
  EXPECT_FALSE(none->stamp());
  EXPECT_TRUE(none->unchanged());

  write_file(dir.path() / "a.txt", "a\n");
  git(dir.path(), {"add", "a.txt"});
  // An index that appears where none was counts as a change.
  EXPECT_FALSE(none->unchanged()) << "an index appeared";
  auto index = read_index_file(file);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->entries().size(), 1u);
  EXPECT_TRUE(index->unchanged());
  // Writers rename a new file over the index.
  write_file(dir.path() / "b.txt", "b\n");
  git(dir.path(), {"add", "b.txt"});
  EXPECT_FALSE(index->unchanged());
  // The earlier result still lists only a.txt, as read before the file was replaced.
  EXPECT_EQ(index->entries()[0].path(), "a.txt") << "the mapping keeps the version it read";
}

// A real index with a cache-tree, to be cut and changed.
Bytes sample_index(int version) {
  TempDir dir;
  init_repo(dir.path());
  varied_tree(dir.path());
  git(dir.path(), {"add", "-A"});
  // write-tree fills the cache-tree, so the bytes carry a TREE extension.
  git(dir.path(), {"write-tree"});
  if (version != 2) git(dir.path(), {"update-index", "--index-version", std::to_string(version)});
  return bytes_of(dir.path() / ".git/index");
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  // Assembles four bytes, most significant first.
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_be16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
// Where the extensions of an index begin: after its last entry.
std::size_t extensions_at(const Bytes& b) {
  // The last occurrence is taken, since path bytes earlier in the file could hold the same four
  // letters.
  const std::size_t at =
      std::string_view(reinterpret_cast<const char*>(b.data()), b.size()).rfind("TREE");
  EXPECT_NE(at, std::string_view::npos);
  return at;
}
// An extension inserted before the checksum.
Bytes with_extension(Bytes b, const char* sig, std::string_view data) {
  // An extension header is a four-byte signature and a 32-bit big-endian size, followed by the
  // data.
  Bytes ext(sig, sig + 4);
  ext.resize(8);
  put_be32(ext, 4, static_cast<std::uint32_t>(data.size()));
  ext.insert(ext.end(), data.begin(), data.end());
  // Inserting before the final 20 bytes keeps the trailing checksum at the end of the file.
  b.insert(b.end() - 20, ext.begin(), ext.end());
  return b;
}

// Hostile bytes: each a clear error (or, for a broken cache-tree, an index read without one),
// never a read past the end.
TEST(IndexFile, HostileBytesAreErrorsNotCrashes) {
  const Bytes v2 = sample_index(2);
  const Bytes v4 = sample_index(4);
  constexpr std::size_t kFirst = 12;           // the first entry
  // The header is 12 bytes. The flags follow 60 bytes of fixed fields: ten 32-bit stat fields and
  // the 20-byte id.
  constexpr std::size_t kFlags = kFirst + 60;  // its flags
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::optional<IndexError::Kind> error;  // none: reads, without a cache-tree
  };
  using K = IndexError::Kind;
  const Case cases[] = {
      {"empty", [] { return Bytes{}; }, K::Malformed},
      {"no signature",
       [&] {
         auto b = v2;
         b[0] = 'X';
         return b;
       },
       K::Malformed},
      {"version 1",
       [&] {
         auto b = v2;
         put_be32(b, 4, 1);
         return b;
       },
       K::UnsupportedVersion},
      {"version 5",
       [&] {
         auto b = v2;
         put_be32(b, 4, 5);
         return b;
       },
       K::UnsupportedVersion},
      {"more entries than bytes",
       [&] {
         auto b = v2;
         // A count far beyond what the file could hold must fail before the reader walks past the
         // bytes.
         put_be32(b, 8, 0x7fffffff);
         return b;
       },
       K::Malformed},
      {"one entry more than written",
       [&] {
         auto b = v2;
         put_be32(b, 8, be32(b, 8) + 1);
         return b;
       },
       K::Malformed},
      {"no entries, so the first is read as an extension",
       [&] {
         auto b = v2;
         put_be32(b, 8, 0);
         // With no entries, the reader takes the bytes at offset 12 for an extension, so bytes 12
         // to 15 become its signature and bytes 16 to 19 its size.
         put_be32(b, 16, 4);  // its ctime's nanoseconds, read as the extension's size
         return b;
       },
       K::UnknownExtension},
      {"a name length longer than the name",
       [&] {
         auto b = v2;
         // Sets the first entry's name length to 255, well beyond its real name.
         put_be16(b, kFlags, 0x00ff);
         return b;
       },
       K::Malformed},
      {"extended flags no writer sets",
       [&] {
         auto b = v2;
         // Keeps the existing flags and sets bit 0x4000, the extended-flag bit, in a version 2
         // entry.
         put_be16(b, kFlags, static_cast<std::uint16_t>(b[kFlags] << 8 | b[kFlags + 1] | 0x4000));
         return b;
       },
       K::Malformed},
      {"version 4: more to drop than the previous path holds",
       [&] {
         auto b = v4;
         // The second entry's drop count follows its 62 bytes of fixed fields; the first entry
         // ends at the first NUL after its name.
         const std::size_t first_end =
             std::find(b.begin() + kFirst + 63, b.end(), 0) - b.begin() + 1;
         // As a one-byte count, 0x7f asks to drop 127 bytes from the previous path.
         b[first_end + 62] = 0x7f;
         return b;
       },
       K::Malformed},
      {"entries out of order",
       [&] {
         auto b = v2;
         // In version 2 the name starts right after the 62 fixed bytes, so this replaces the first
         // path's first character.
         b[kFirst + 62] = 'z';  // the first path now sorts after the second
         return b;
       },
       K::Malformed},
      {"an extension longer than the file",
       [&] {
         auto b = v2;
         // Offset 4 within the extension is its size field.
         put_be32(b, extensions_at(b) + 4, 0x00ffffff);
         return b;
       },
       K::Malformed},
      {"an unknown mandatory extension", [&] { return with_extension(v2, "abcd", "data"); },
       K::UnknownExtension},
      {"an unknown optional extension is skipped",
       [&] { return with_extension(v2, "ABCD", "data"); }, std::nullopt},
      {"a cache-tree that cannot be read is dropped",
       [&] {
         auto b = v2;
         // Offset 9 skips the signature, the size and the root's empty NUL-terminated path,
         // landing on the root's entry count in ASCII.
         b[extensions_at(b) + 9] = 'x';  // the root's entry count
         return b;
       },
       std::nullopt},
      {"a cache-tree announcing more folders than it holds is dropped",
       [&] {
         // Keeps the entries and the checksum but removes the real TREE, then adds one whose root
         // is invalid yet claims 999999999 subtrees.
         Bytes b(v2.begin(), v2.begin() + static_cast<std::ptrdiff_t>(extensions_at(v2)));
         b.insert(b.end(), v2.end() - 20, v2.end());
         return with_extension(b, "TREE", std::string_view("\0-1 999999999\n", 15));
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto index = parse(c.make());
    if (c.error) {
      ASSERT_FALSE(index);
      EXPECT_EQ(index.error().kind, *c.error) << describe(index.error());
      EXPECT_FALSE(describe(index.error()).empty());
    } else {
      ASSERT_TRUE(index) << describe(index.error());
      // A case that reads must still hold every entry of the intact sample.
      EXPECT_EQ(index->entries().size(), be32(v2, 8));
    }
  }
  // The cache-tree is kept when nothing is wrong.
  ASSERT_TRUE(parse(v2));
  EXPECT_NE(parse(v2)->cache_tree(), nullptr);
  // An empty optional extension is skipped without losing the cache-tree.
  EXPECT_EQ(parse(with_extension(v2, "ABCD", ""))->cache_tree() != nullptr, true);
}

TEST(IndexFile, EveryTruncationIsAnError) {
  for (int version : {2, 4}) {
    const Bytes whole = sample_index(version);
    // Every prefix shorter than the whole file must fail, the empty one included.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(parse(cut)) << "version " << version << ", " << size << " of " << whole.size()
                               << " bytes";
    }
  }
}

// Random damage to real indexes, under the sanitizers: whatever comes back, nothing is read
// outside the bytes, and what parses is sorted with paths inside the bytes.
TEST(IndexFile, RandomDamageNeverReadsOutside) {
  // A fixed seed makes every run apply the same damage.
  std::mt19937 rng(31);
  for (int version : {2, 3, 4}) {
    const Bytes whole = sample_index(version == 3 ? 2 : version);
    for (int round = 0; round < 3000; ++round) {
      Bytes b = whole;
      // Version 3 is made by relabelling a version 2 file.
      if (version == 3) put_be32(b, 4, 3);
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      }
      // A quarter of the rounds also cut the damaged bytes short.
      if (rng() % 4 == 0) b.resize(rng() % b.size());
      auto index = parse(b);
      if (!index) continue;
      for (std::size_t i = 1; i < index->entries().size(); ++i) {
        // Paths must be in strictly increasing order, so duplicates fail as well.
        EXPECT_LT(index->entries()[i - 1].path(), index->entries()[i].path()) << round;
      }
    }
  }
}

}  // namespace
}  // namespace brisenvolt::repo
