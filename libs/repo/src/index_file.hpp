#pragma once
// The repository's index file, mapped once and parsed once, for the status core: every entry with
// its stat data, mode, id and flags, and the cache-tree. It checks no checksum (git checks none
// when it reads the index for a status either), but it never reads past the file, so a truncated
// or malformed file is an error value. Nothing of libgit2 is used; the parsed index is read-only
// and may be read by several threads at once. Private to the engine.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisenvolt::repo {

// The modes git writes for index and tree entries.
namespace file_mode {
constexpr std::uint32_t kFile = 0100644;
constexpr std::uint32_t kExecutable = 0100755;
constexpr std::uint32_t kLink = 0120000;
constexpr std::uint32_t kFolder = 0040000;
constexpr std::uint32_t kGitlink = 0160000;
}  // namespace file_mode

// What identifies one version of the index file: writers replace it whole, by renaming a new file
// over it.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  friend bool operator==(const FileStamp& a, const FileStamp& b);
};

struct IndexError {
  enum class Kind {
    Os,                  // the file could not be opened, read or mapped
    Malformed,           // truncated, or a field that no writer produces
    UnsupportedVersion,  // a version other than 2, 3 and 4
    SplitIndex,          // the `link` extension: entries live in a second file
    SparseIndex,         // the `sdir` extension: folders stand for the entries below them
    UnknownExtension,    // a mandatory extension (lower-case first letter) not understood
    Changed,             // the file was replaced while it was read
  };
  Kind kind = Kind::Malformed;
  std::string message;
  friend bool operator==(const IndexError&, const IndexError&) = default;
};

// One entry, pointing into the mapped file (and, in version 4, at its rebuilt path). Valid while
// its IndexFile lives.
class IndexEntry {
 public:
  static constexpr std::uint16_t kAssumeValid = 0x8000;
  static constexpr std::uint16_t kExtended = 0x4000;
  static constexpr std::uint16_t kSkipWorktree = 0x4000;  // in the extended flags
  static constexpr std::uint16_t kIntentToAdd = 0x2000;   // in the extended flags

  // The path, which is followed by a NUL in memory.
  std::string_view path() const { return {path_, path_len_}; }
  std::uint32_t ctime_sec() const { return field(0); }
  std::uint32_t ctime_nsec() const { return field(1); }
  std::uint32_t mtime_sec() const { return field(2); }
  std::uint32_t mtime_nsec() const { return field(3); }
  std::uint32_t dev() const { return field(4); }
  std::uint32_t ino() const { return field(5); }
  std::uint32_t mode() const { return field(6); }
  std::uint32_t uid() const { return field(7); }
  std::uint32_t gid() const { return field(8); }
  std::uint32_t size() const { return field(9); }  // the low 32 bits of the size, as git keeps it
  const std::uint8_t* id() const { return raw_ + 40; }  // the index's hash size in bytes
  std::uint16_t flags() const { return flags_; }
  std::uint16_t extended_flags() const { return extended_; }
  int stage() const { return (flags_ >> 12) & 3; }
  bool assume_valid() const { return (flags_ & kAssumeValid) != 0; }
  bool skip_worktree() const { return (extended_ & kSkipWorktree) != 0; }
  bool intent_to_add() const { return (extended_ & kIntentToAdd) != 0; }

 private:
  friend class IndexParser;
  friend class IndexFile;
  std::uint32_t field(int i) const {
    const std::uint8_t* p = raw_ + 4 * i;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  const std::uint8_t* raw_ = nullptr;
  const char* path_ = nullptr;
  std::uint32_t path_len_ = 0;
  std::uint16_t flags_ = 0;
  std::uint16_t extended_ = 0;
};

// One folder of the cache-tree (`TREE`). entry_count is -1 when the folder was invalidated since
// the tree was last written; then id is null.
struct CacheTreeNode {
  std::string_view name;  // "" for the root
  int entry_count = -1;
  const std::uint8_t* id = nullptr;
  std::uint32_t first_child = 0;  // children are nodes [first_child, first_child + children)
  std::uint32_t children = 0;
};

class IndexFile {
 public:
  IndexFile() = default;
  IndexFile(IndexFile&&) noexcept;
  IndexFile& operator=(IndexFile&&) noexcept;
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;
  ~IndexFile();

  const std::string& path() const { return path_; }
  int version() const { return version_; }
  std::size_t hash_size() const { return hash_size_; }
  const std::vector<IndexEntry>& entries() const { return entries_; }
  // The stamp taken when the file was opened; absent when there was no index file (an empty
  // index, as git and libgit2 read it).
  const std::optional<FileStamp>& stamp() const { return stamp_; }
  // The file is still the one that was read: false once it was replaced, removed or created.
  bool unchanged() const;
  // The cache-tree's root, or null when the index has none (or one that cannot be read: git then
  // drops it too).
  const CacheTreeNode* cache_tree() const { return tree_.empty() ? nullptr : &tree_[0]; }
  // The node of a folder ("" for the root, "a/b" below it), or null.
  const CacheTreeNode* cache_tree_node(std::string_view folder) const;
  const CacheTreeNode* cache_tree_child(const CacheTreeNode& node, std::string_view name) const;

  // A copy of the entries at positions (ascending) with the same stamp, its bytes its own and no
  // cache-tree: what a command's later work on a few entries reads, while the whole file's
  // memory goes.
  IndexFile subset(const std::vector<std::uint32_t>& positions) const;

 private:
  friend class IndexParser;
  friend std::expected<IndexFile, IndexError> read_index_file(const std::string&, std::size_t);
  friend std::expected<IndexFile, IndexError> parse_index_bytes(const std::uint8_t*, std::size_t,
                                                                std::size_t);
  void unmap();

  std::string path_;
  int version_ = 2;
  std::size_t hash_size_ = 20;
  const std::uint8_t* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::optional<FileStamp> stamp_;
  std::vector<IndexEntry> entries_;
  std::vector<char> names_;  // version 4's rebuilt paths, or a subset's paths
  std::vector<std::uint8_t> owned_;  // a subset's entry bytes
  std::vector<CacheTreeNode> tree_;
  std::vector<std::uint32_t> tree_order_;  // each node's children sorted by name, for lookups
};

// Opens, maps and parses the index file at path. The stamp is taken before the file is mapped and
// compared again after it is parsed: a file replaced in between is the error Changed. hash_size is
// the repository's object id size in bytes (20 for SHA-1).
std::expected<IndexFile, IndexError> read_index_file(const std::string& path,
                                                     std::size_t hash_size = 20);

// Parses index bytes already in memory (tests feed it hostile bytes). The bytes must outlive the
// result. The result has no stamp.
std::expected<IndexFile, IndexError> parse_index_bytes(const std::uint8_t* data, std::size_t size,
                                                       std::size_t hash_size = 20);

// The display text of an index error.
std::string describe(const IndexError& error);

}  // namespace brisenvolt::repo
