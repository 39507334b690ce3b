/*
 * Builds, from sorted stage-0 index entries, the folders that hold them. Each folder gets the
 * contiguous range of entries below it and a name-sorted list of its direct files and subfolders,
 * so a folder's listing can be matched child by child. build walks the entries once with a stack
 * of open folders. It then lays every folder's children out in one array cut by child_start_,
 * merges the files (already in name order) with the sorted subfolders, and fails on a name used
 * twice. Folder paths and child names are views into the entries' paths, so the entries vector
 * must outlive the result.
 */
#include "index_folders.hpp"

#include <algorithm>

#include "brisenvolt/core/path.hpp"

namespace brisenvolt::repo {

// Components are split at each slash, so an empty one catches a leading, trailing or doubled
// slash. The ".git" test lowers ASCII letters by OR-ing 0x20, so ".GIT" and ".Git" are refused
// too.
bool valid_index_path(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // For the last component slash is npos, so slash - start is huge and substr clamps it to the
    // rest of the path.
    const std::string_view c = path.substr(start, slash - start);
    if (c.empty() || c == "." || c == "..") return false;
    if (c.size() == 4 && c[0] == '.' && (c[1] | 0x20) == 'g' && (c[2] | 0x20) == 'i' &&
        (c[3] | 0x20) == 't') {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::expected<IndexFolders, std::string> IndexFolders::build(
    const std::vector<IndexEntry>& entries) {
  IndexFolders out;
  out.entries_ = &entries;
  const auto count = static_cast<std::uint32_t>(entries.size());
  out.folders_.push_back(IndexFolder{"", 0, 0, count});
  std::vector<std::uint32_t> entry_folder(count);
  std::vector<std::uint32_t> files;  // per folder, the files directly in it
  files.push_back(0);
  std::vector<std::uint32_t> open{0};  // the folders that hold the current entry, root first
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view path = entries[i].path();
    if (!valid_index_path(path)) return std::unexpected("invalid path '" + std::string(path) + "'");
    // Close the folders this entry is not below.
    while (open.size() > 1) {
      const std::string_view f = out.folders_[open.back()].path;
      // Sorted entries keep each folder's entries contiguous, so the first entry not below it
      // closes it with hi = i.
      if (path.size() > f.size() && core::path_contains(f, path)) break;
      out.folders_[open.back()].hi = i;
      open.pop_back();
    }
    // Open the folders between the innermost open one and the entry.
    std::size_t at = out.folders_[open.back()].path.size();
    if (at > 0) ++at;  // past the slash
    // Example: for "a/b/c" this opens "a", then "a/b", both with lo 0. The next entry "a/d" closes
    // "a/b" (hi 1), starts past "a/", opens nothing and becomes a file of "a".
    for (std::size_t slash = path.find('/', at); slash != std::string_view::npos;
         slash = path.find('/', at)) {
      out.folders_.push_back(IndexFolder{path.substr(0, slash), open.back(), i, 0});
      files.push_back(0);
      open.push_back(static_cast<std::uint32_t>(out.folders_.size() - 1));
      at = slash + 1;
    }
    entry_folder[i] = open.back();
    ++files[open.back()];
  }
  // The folders still open at the end, the root among them, reach the last entry.
  for (std::uint32_t f : open) out.folders_[f].hi = count;

  // Each folder's children: its files, in the index's order, which is their names' order; then
  // its subfolders, sorted and merged in.
  const std::size_t folders = out.folders_.size();
  std::vector<std::uint32_t> subfolders(folders, 0);
  for (std::size_t f = 1; f < folders; ++f) ++subfolders[out.folders_[f].parent];
  // child_start_ is a prefix sum of each folder's file and subfolder counts, and filled is each
  // folder's next free slot in it.
  out.child_start_.assign(folders + 1, 0);
  for (std::size_t f = 0; f < folders; ++f) {
    out.child_start_[f + 1] = out.child_start_[f] + files[f] + subfolders[f];
  }
  out.children_.resize(out.child_start_[folders]);
  std::vector<std::uint32_t> filled(out.child_start_.begin(), out.child_start_.end() - 1);
  const auto name_at = [](std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return static_cast<std::uint32_t>(slash == std::string_view::npos ? 0 : slash + 1);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    out.children_[filled[entry_folder[i]]++] = FolderChild{i, 0, name_at(entries[i].path())};
  }
  // Folders come after their parents, in creation order, behind the parent's files; that order is
  // not yet name order.
  for (std::uint32_t f = 1; f < folders; ++f) {
    const std::uint32_t parent = out.folders_[f].parent;
    out.children_[filled[parent]++] = FolderChild{f, 1, name_at(out.folders_[f].path)};
  }
  const auto by_name = [&out](const FolderChild& a, const FolderChild& b) {
    return out.name(a) < out.name(b);
  };
  for (std::size_t f = 0; f < folders; ++f) {
    FolderChild* begin = out.children_.data() + out.child_start_[f];
    FolderChild* middle = begin + files[f];
    FolderChild* end = out.children_.data() + out.child_start_[f + 1];
    if (middle == end) continue;
    // Index order compares whole paths, so a folder sorts as "a/" but is named "a". With entries
    // "a-b", "a/c" and "a0", folder "a" was created between the two files, yet by name it comes
    // before "a-b". Sorting the subfolders and merging keeps the files' order and puts each folder
    // where its name belongs.
    std::sort(middle, end, by_name);
    std::inplace_merge(begin, middle, end, by_name);
    // After the merge equal names are neighbours, so a file "a" beside entries under "a/" is found
    // here and fails the build.
    const FolderChild* twice = std::adjacent_find(
        begin, end,
        [&out](const FolderChild& a, const FolderChild& b) { return out.name(a) == out.name(b); });
    if (twice != end) {
      const auto& folder = out.folders_[f].path;
      return std::unexpected("the index holds a file and a folder at '" +
                             (folder.empty() ? std::string() : std::string(folder) + "/") +
                             std::string(out.name(*twice)) + "'");
    }
  }
  return out;
}

const FolderChild* IndexFolders::children_begin(std::uint32_t f) const {
  return children_.data() + child_start_[f];
}

const FolderChild* IndexFolders::children_end(std::uint32_t f) const {
  return children_.data() + child_start_[f + 1];
}

const FolderChild* IndexFolders::find_child(std::uint32_t f, std::string_view name) const {
  const FolderChild* begin = children_begin(f);
  const FolderChild* end = children_end(f);
  const FolderChild* it = std::lower_bound(
      begin, end, name,
      [this](const FolderChild& c, std::string_view n) { return this->name(c) < n; });
  // lower_bound relies on the children being sorted by name, as build left them; a name that is
  // absent gives null.
  return it != end && this->name(*it) == name ? it : nullptr;
}

}  // namespace brisenvolt::repo
