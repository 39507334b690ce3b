#pragma once
// The folders of an index: for each folder that holds entries, the range of entries below it and
// its direct children (files and folders) by name, so that a folder's listing can be matched
// against the index without searching all of it. Private to the engine.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "index_file.hpp"

namespace brisenvolt::repo {

struct IndexFolder {
  std::string_view path;         // "" for the root, else "a/b" (no trailing slash)
  std::uint32_t parent = 0;      // the root is its own parent
  std::uint32_t lo = 0, hi = 0;  // the entries below it, at any depth
};

// A child of a folder: an entry or a folder, and where its name begins in its path.
struct FolderChild {
  std::uint32_t index : 31 = 0;  // an entry's index, or a folder's
  std::uint32_t folder : 1 = 0;
  std::uint32_t name_at = 0;
};

class IndexFolders {
 public:
  // The folders of entries, in the index's order (each after its parent). The entries must be of
  // stage 0 and sorted, with paths of valid components; a path that is one entry's and another's
  // folder is the text of the failure.
  static std::expected<IndexFolders, std::string> build(const std::vector<IndexEntry>& entries);

  const std::vector<IndexFolder>& folders() const { return folders_; }
  // Folder f's children, sorted by name.
  const FolderChild* children_begin(std::uint32_t f) const;
  const FolderChild* children_end(std::uint32_t f) const;
  const FolderChild* find_child(std::uint32_t f, std::string_view name) const;
  // A child's name; an entry's is followed by a NUL in memory, as its path is.
  std::string_view name(const FolderChild& c) const {
    return (c.folder ? folders_[c.index].path : (*entries_)[c.index].path()).substr(c.name_at);
  }

 private:
  const std::vector<IndexEntry>* entries_ = nullptr;
  std::vector<IndexFolder> folders_;
  std::vector<FolderChild> children_;
  std::vector<std::uint32_t> child_start_;  // folder f's children: [start[f], start[f + 1])
};

// A path git accepts in an index: no empty, "." or ".." component, no ".git" in any letter case,
// no leading or trailing slash.
bool valid_index_path(std::string_view path);

// The last component of a path.
inline std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path names a folder's attribute file, which attributes and filters read from the index.
inline bool is_attributes_file(std::string_view path) {
  return base_name(path) == ".gitattributes";
}

}  // namespace brisenvolt::repo
