#include "index_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/core/os_error.hpp"

namespace brisenvolt::repo {

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
         a.ctime.tv_nsec == b.ctime.tv_nsec;
}

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kStatSize = 40;  // ctime, mtime, dev, ino, mode, uid, gid, size
constexpr std::uint16_t kNameMask = 0x0fff;
constexpr std::uint16_t kKnownExtendedFlags = IndexEntry::kSkipWorktree | IndexEntry::kIntentToAdd;
// Deeper cache-trees than this are not read (git's own paths are far shorter); the index is then
// read without one.
constexpr int kMaxTreeDepth = 4096;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(std::uint16_t{p[0]} << 8 | p[1]);
}

std::unexpected<IndexError> fail(IndexError::Kind kind, std::string message) {
  return std::unexpected(IndexError{kind, std::move(message)});
}
std::unexpected<IndexError> malformed(std::string message) {
  return fail(IndexError::Kind::Malformed, std::move(message));
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// git's varint: each continuation adds one before shifting, so that every value has one form.
std::optional<std::size_t> read_varint(const std::uint8_t*& p, const std::uint8_t* end) {
  if (p >= end) return std::nullopt;
  std::uint8_t c = *p++;
  std::size_t value = c & 0x7f;
  while ((c & 0x80) != 0) {
    ++value;
    if (value == 0 || (value >> (sizeof(std::size_t) * 8 - 7)) != 0 || p >= end) {
      return std::nullopt;
    }
    c = *p++;
    value = (value << 7) + (c & 0x7f);
  }
  return value;
}

// Index order: by path bytes, then by stage.
int compare_entries(const IndexEntry& a, const IndexEntry& b) {
  const int c = a.path().compare(b.path());
  if (c != 0) return c;
  return a.stage() - b.stage();
}

}  // namespace

class IndexParser {
 public:
  IndexParser(IndexFile& out, const std::uint8_t* data, std::size_t size)
      : out_(out), data_(data), size_(size) {}

  std::expected<void, IndexError> parse() {
    const std::size_t hash = out_.hash_size_;
    if (size_ < kHeaderSize + hash) return malformed("index file smaller than expected");
    if (std::memcmp(data_, "DIRC", 4) != 0) return malformed("bad index file signature");
    const std::uint32_t version = be32(data_ + 4);
    if (version < 2 || version > 4) {
      return fail(IndexError::Kind::UnsupportedVersion,
                  "unsupported index version " + std::to_string(version));
    }
    out_.version_ = static_cast<int>(version);
    const std::uint32_t count = be32(data_ + 8);
    // The entries and extensions end where the trailing checksum begins.
    end_ = data_ + size_ - hash;
    const std::size_t smallest = kStatSize + hash + 2 + 1;
    if (count > (size_ - kHeaderSize - hash) / (version == 4 ? smallest : smallest + 1)) {
      return malformed("index holds fewer entries than its header says");
    }
    out_.entries_.reserve(count);
    const std::uint8_t* p = data_ + kHeaderSize;
    std::vector<std::size_t> name_offsets;  // version 4: where each rebuilt path begins
    if (version == 4) name_offsets.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto parsed = version == 4 ? entry_v4(p, name_offsets) : entry_v2(p);
      if (!parsed) return std::unexpected(parsed.error());
    }
    if (version == 4) {
      for (std::size_t i = 0; i < count; ++i) {
        out_.entries_[i].path_ = out_.names_.data() + name_offsets[i];
      }
    }
    for (std::size_t i = 1; i < out_.entries_.size(); ++i) {
      const auto& prev = out_.entries_[i - 1];
      const auto& next = out_.entries_[i];
      const int c = compare_entries(prev, next);
      if (c > 0) defer("index entries out of order at '" + std::string(next.path()) + "'");
      if (c == 0 || (prev.path() == next.path() && prev.stage() == 0)) {
        defer("index holds '" + std::string(next.path()) + "' twice");
      }
    }
    // A split or sparse index is named as such even when its entries read as malformed: their
    // meaning depends on the extension.
    if (auto read = extensions(p); !read) return read;
    if (deferred_) return std::unexpected(*deferred_);
    return {};
  }

 private:
  // Stat data, id and flags, shared by every version; p is moved past them.
  std::expected<IndexEntry, IndexError> fixed_part(const std::uint8_t*& p) {
    const std::size_t hash = out_.hash_size_;
    if (static_cast<std::size_t>(end_ - p) < kStatSize + hash + 2) {
      return malformed("index entry truncated");
    }
    IndexEntry e;
    e.raw_ = p;
    p += kStatSize + hash;
    e.flags_ = be16(p);
    p += 2;
    if ((e.flags_ & IndexEntry::kExtended) != 0) {
      if (end_ - p < 2) return malformed("index entry truncated");
      e.extended_ = be16(p);
      p += 2;
      if ((e.extended_ & ~kKnownExtendedFlags) != 0) defer("unknown index entry format");
    }
    return e;
  }

  std::expected<void, IndexError> entry_v2(const std::uint8_t*& p) {
    const std::uint8_t* start = p;
    auto e = fixed_part(p);
    if (!e) return std::unexpected(e.error());
    const char* name = reinterpret_cast<const char*>(p);
    const std::size_t room = static_cast<std::size_t>(end_ - p);
    const void* nul = std::memchr(name, '\0', room);
    if (nul == nullptr) return malformed("index entry name not terminated");
    const std::size_t len = static_cast<const char*>(nul) - name;
    const std::size_t stated = e->flags_ & kNameMask;
    if (stated != kNameMask ? stated != len : len < kNameMask) {
      defer("index entry name length does not match");
    }
    // Entries are padded with one to eight NULs to a multiple of eight bytes.
    const std::size_t size = (static_cast<std::size_t>(p - start) + len + 8) & ~std::size_t{7};
    if (size > static_cast<std::size_t>(end_ - start)) return malformed("index entry truncated");
    if (len == 0) defer("index entry with an empty path");
    e->path_ = name;
    e->path_len_ = static_cast<std::uint32_t>(len);
    out_.entries_.push_back(*e);
    p = start + size;
    return {};
  }

  // Version 4 keeps each path as the number of bytes to drop from the end of the previous path and
  // the bytes to add, with no padding.
  std::expected<void, IndexError> entry_v4(const std::uint8_t*& p,
                                           std::vector<std::size_t>& offsets) {
    auto e = fixed_part(p);
    if (!e) return std::unexpected(e.error());
    const auto strip = read_varint(p, end_);
    if (!strip) return malformed("malformed name field in the index");
    const char* suffix = reinterpret_cast<const char*>(p);
    const void* nul = std::memchr(suffix, '\0', static_cast<std::size_t>(end_ - p));
    if (nul == nullptr) return malformed("index entry name not terminated");
    const std::size_t suffix_len = static_cast<const char*>(nul) - suffix;
    std::size_t keep = 0;
    if (!out_.entries_.empty()) {
      const std::size_t previous = out_.entries_.back().path_len_;
      if (*strip > previous) return malformed("malformed name field in the index");
      keep = previous - *strip;
    }
    const std::size_t len = keep + suffix_len;
    const std::size_t stated = e->flags_ & kNameMask;
    if (stated != kNameMask ? stated != len : len < kNameMask) {
      defer("index entry name length does not match");
    }
    if (len == 0) defer("index entry with an empty path");
    const std::size_t at = out_.names_.size();
    const std::size_t previous_at = offsets.empty() ? 0 : offsets.back();
    // The previous path is copied from the buffer itself, which may move as it grows.
    out_.names_.resize(at + len + 1);
    std::memmove(out_.names_.data() + at, out_.names_.data() + previous_at, keep);
    std::memcpy(out_.names_.data() + at + keep, suffix, suffix_len);
    out_.names_[at + len] = '\0';
    e->path_len_ = static_cast<std::uint32_t>(len);
    offsets.push_back(at);
    out_.entries_.push_back(*e);
    p = reinterpret_cast<const std::uint8_t*>(nul) + 1;
    return {};
  }

  std::expected<void, IndexError> extensions(const std::uint8_t* p) {
    // Fewer than eight bytes before the checksum are not an extension; git reads past them too.
    while (end_ - p >= 8) {
      const char* sig = reinterpret_cast<const char*>(p);
      const std::uint32_t size = be32(p + 4);
      p += 8;
      if (size > static_cast<std::size_t>(end_ - p)) {
        return malformed("index extension " + std::string(sig, 4) + " truncated");
      }
      const std::string_view name(sig, 4);
      if (name == "TREE") {
        read_cache_tree(p, size);
      } else if (name == "link") {
        return fail(IndexError::Kind::SplitIndex,
                    "the index is split (link extension): run git update-index --no-split-index");
      } else if (name == "sdir") {
        return fail(IndexError::Kind::SparseIndex,
                    "the index is sparse (sdir extension): run git sparse-checkout reapply "
                    "--no-sparse-index");
      } else if (sig[0] < 'A' || sig[0] > 'Z') {
        // An upper-case first letter marks an extension that a reader may skip.
        return fail(IndexError::Kind::UnknownExtension,
                    "index uses the " + std::string(name) + " extension, which is not understood");
      }
      p += size;
    }
    // No writer leaves bytes that are not an extension. And with the checksum unchecked, a file
    // cut after an extension's first bytes would read as whole but for the header now standing
    // where the checksum belongs.
    if (p != end_) return malformed("index file truncated");
    if (cut_in_extension(end_)) return malformed("index file truncated");
    return {};
  }

  bool cut_in_extension(const std::uint8_t* checksum) const {
    static constexpr const char* kKnown[] = {"TREE", "REUC", "link", "UNTR",
                                             "FSMN", "EOIE", "IEOT", "sdir"};
    const std::size_t hash = out_.hash_size_;
    for (const char* sig : kKnown) {
      if (std::memcmp(checksum, sig, 4) == 0 && 8 + std::size_t{be32(checksum + 4)} > hash) {
        return true;
      }
    }
    return false;
  }

  // The cache-tree, each folder followed by its subfolders: name NUL, entry count, blank,
  // subfolder count, line feed, and the tree's id when the count is not negative. A cache-tree
  // that cannot be read is dropped, as git drops it.
  void read_cache_tree(const std::uint8_t* p, std::size_t size) {
    auto& nodes = out_.tree_;
    auto& order = out_.tree_order_;
    const std::uint8_t* end = p + size;
    // Each node's children take consecutive slots of order, in the file's order; the nodes
    // themselves stay in pre-order.
    struct Open {
      std::uint32_t node;
      std::uint32_t filled;
    };
    std::vector<Open> open;
    std::uint32_t slots = 0;
    std::size_t unread = 0;  // nodes announced and not read yet
    do {
      CacheTreeNode node;
      if (!read_tree_node(p, end, node) || open.size() >= kMaxTreeDepth) {
        nodes.clear();
        order.clear();
        return;
      }
      if (!open.empty()) --unread;
      unread += node.children;
      // Each node takes at least six bytes ("\0-1 0\n"): more announced than fit is malformed,
      // and is not allocated for.
      if (unread > static_cast<std::size_t>(end - p) / 6) {
        nodes.clear();
        order.clear();
        return;
      }
      const auto at = static_cast<std::uint32_t>(nodes.size());
      node.first_child = slots;
      slots += node.children;
      order.resize(slots);
      if (!open.empty()) {
        Open& parent = open.back();
        order[nodes[parent.node].first_child + parent.filled++] = at;
      }
      nodes.push_back(node);
      if (node.children > 0) open.push_back(Open{at, 0});
      while (!open.empty() && open.back().filled == nodes[open.back().node].children) {
        open.pop_back();
      }
    } while (!open.empty());
    for (const auto& n : nodes) {
      auto* begin = order.data() + n.first_child;
      std::sort(begin, begin + n.children,
                [&](std::uint32_t a, std::uint32_t b) { return nodes[a].name < nodes[b].name; });
      for (std::uint32_t c = 1; c < n.children; ++c) {
        // git refuses a cache-tree that names a folder twice.
        if (nodes[begin[c - 1]].name == nodes[begin[c]].name) {
          nodes.clear();
          order.clear();
          return;
        }
      }
    }
  }

  bool read_tree_node(const std::uint8_t*& p, const std::uint8_t* end, CacheTreeNode& node) {
    const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p));
    if (nul == nullptr) return false;
    node.name = std::string_view(reinterpret_cast<const char*>(p),
                                 static_cast<const std::uint8_t*>(nul) - p);
    p = static_cast<const std::uint8_t*>(nul) + 1;
    const auto count = read_number(p, end, ' ');
    if (!count || *count < -1) return false;
    const auto subtrees = read_number(p, end, '\n');
    if (!subtrees || *subtrees < 0) return false;
    node.entry_count = static_cast<int>(*count);
    node.children = static_cast<std::uint32_t>(*subtrees);
    if (node.entry_count >= 0) {
      if (static_cast<std::size_t>(end - p) < out_.hash_size_) return false;
      node.id = p;
      p += out_.hash_size_;
    }
    return true;
  }

  // A decimal number ending in stop, as git writes them.
  static std::optional<long> read_number(const std::uint8_t*& p, const std::uint8_t* end,
                                         char stop) {
    bool negative = false;
    if (p < end && *p == '-') {
      negative = true;
      ++p;
    }
    long value = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      if (++digits > 9) return std::nullopt;
      value = value * 10 + (*p++ - '0');
    }
    if (digits == 0 || p >= end || *p != stop) return std::nullopt;
    ++p;
    return negative ? -value : value;
  }

  void defer(std::string message) {
    if (!deferred_) deferred_ = IndexError{IndexError::Kind::Malformed, std::move(message)};
  }

  IndexFile& out_;
  const std::uint8_t* data_;
  std::size_t size_;
  const std::uint8_t* end_ = nullptr;
  std::optional<IndexError> deferred_;  // an entry that reads, but as no writer writes it
};

IndexFile::IndexFile(IndexFile&& other) noexcept { *this = std::move(other); }

IndexFile& IndexFile::operator=(IndexFile&& other) noexcept {
  if (this != &other) {
    unmap();
    path_ = std::move(other.path_);
    version_ = other.version_;
    hash_size_ = other.hash_size_;
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
    stamp_ = other.stamp_;
    entries_ = std::move(other.entries_);
    names_ = std::move(other.names_);
    owned_ = std::move(other.owned_);
    tree_ = std::move(other.tree_);
    tree_order_ = std::move(other.tree_order_);
  }
  return *this;
}

IndexFile::~IndexFile() { unmap(); }

void IndexFile::unmap() {
  if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), map_size_);
  map_ = nullptr;
  map_size_ = 0;
}

IndexFile IndexFile::subset(const std::vector<std::uint32_t>& positions) const {
  IndexFile out;
  out.path_ = path_;
  out.version_ = version_;
  out.hash_size_ = hash_size_;
  out.stamp_ = stamp_;
  // The stat fields and the id, as IndexEntry reads them.
  const std::size_t fixed = 40 + hash_size_;
  std::size_t name_bytes = 0;
  for (const std::uint32_t p : positions) name_bytes += entries_[p].path_len_ + 1;
  // Sized once: the entries point into both.
  out.owned_.resize(positions.size() * fixed);
  out.names_.resize(name_bytes);
  out.entries_.reserve(positions.size());
  std::size_t raw_at = 0, name_at = 0;
  for (const std::uint32_t p : positions) {
    const IndexEntry& from = entries_[p];
    std::memcpy(out.owned_.data() + raw_at, from.raw_, fixed);
    std::memcpy(out.names_.data() + name_at, from.path_, from.path_len_);
    out.names_[name_at + from.path_len_] = '\0';
    IndexEntry copy = from;
    copy.raw_ = out.owned_.data() + raw_at;
    copy.path_ = out.names_.data() + name_at;
    out.entries_.push_back(copy);
    raw_at += fixed;
    name_at += from.path_len_ + 1;
  }
  return out;
}

bool IndexFile::unchanged() const {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return !stamp_ && errno == ENOENT;
  return stamp_ && *stamp_ == stamp_of(st);
}

const CacheTreeNode* IndexFile::cache_tree_child(const CacheTreeNode& node,
                                                 std::string_view name) const {
  const std::uint32_t* begin = tree_order_.data() + node.first_child;
  const std::uint32_t* end = begin + node.children;
  const std::uint32_t* it = std::lower_bound(
      begin, end, name, [&](std::uint32_t i, std::string_view n) { return tree_[i].name < n; });
  return it != end && tree_[*it].name == name ? &tree_[*it] : nullptr;
}

const CacheTreeNode* IndexFile::cache_tree_node(std::string_view folder) const {
  const CacheTreeNode* node = cache_tree();
  while (node != nullptr && !folder.empty()) {
    const std::size_t slash = folder.find('/');
    node = cache_tree_child(*node, folder.substr(0, slash));
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
  }
  return node;
}

std::expected<IndexFile, IndexError> parse_index_bytes(const std::uint8_t* data, std::size_t size,
                                                       std::size_t hash_size) {
  IndexFile out;
  out.hash_size_ = hash_size;
  IndexParser parser(out, data, size);
  if (auto parsed = parser.parse(); !parsed) return std::unexpected(parsed.error());
  return out;
}

std::expected<IndexFile, IndexError> read_index_file(const std::string& path,
                                                     std::size_t hash_size) {
  IndexFile out;
  out.path_ = path;
  out.hash_size_ = hash_size;
  const core::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return out;  // no index yet: an empty one
    return fail(IndexError::Kind::Os, path + ": " + core::last_os_error().message);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return fail(IndexError::Kind::Os, path + ": " + core::last_os_error().message);
  }
  out.stamp_ = stamp_of(st);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > 0) {
    // Writers never change the file in place, they rename a new one over it: the mapping keeps
    // the version that was opened whole.
    // Every page is read, and faulting them in one call is far cheaper than one by one.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (map == MAP_FAILED) {
      return fail(IndexError::Kind::Os, path + ": " + core::last_os_error().message);
    }
    out.map_ = static_cast<const std::uint8_t*>(map);
    out.map_size_ = size;
  }
  IndexParser parser(out, out.map_, size);
  if (auto parsed = parser.parse(); !parsed) return std::unexpected(parsed.error());
  if (!out.unchanged()) {
    return fail(IndexError::Kind::Changed, path + " was replaced while it was read");
  }
  return out;
}

std::string describe(const IndexError& error) { return error.message; }

}  // namespace brisenvolt::repo
