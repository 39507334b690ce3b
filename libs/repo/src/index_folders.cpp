#include "index_folders.hpp"

#include <algorithm>

namespace brisenvolt::repo {

bool valid_index_path(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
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
  out.folders_.push_back(IndexFolder{"", 0, 0, static_cast<std::uint32_t>(entries.size())});
  out.entry_folder_.resize(entries.size());
  // Children in the order met, each tagged with its folder; sorted into place at the end.
  struct Met {
    std::uint32_t folder;
    FolderChild child;
  };
  std::vector<Met> met;
  met.reserve(entries.size() + entries.size() / 8);
  std::vector<std::uint32_t> open{0};  // the folders that hold the current entry, root first
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const std::string_view path = entries[i].path();
    if (!valid_index_path(path)) return std::unexpected("invalid path '" + std::string(path) + "'");
    // Close the folders this entry is not below.
    while (open.size() > 1) {
      const std::string_view f = out.folders_[open.back()].path;
      if (path.size() > f.size() && path.starts_with(f) && path[f.size()] == '/') break;
      out.folders_[open.back()].hi = i;
      open.pop_back();
    }
    // Open the folders between the innermost open one and the entry.
    std::size_t at = out.folders_[open.back()].path.size();
    if (at > 0) ++at;  // past the slash
    for (std::size_t slash = path.find('/', at); slash != std::string_view::npos;
         slash = path.find('/', at)) {
      const auto f = static_cast<std::uint32_t>(out.folders_.size());
      out.folders_.push_back(IndexFolder{path.substr(0, slash), open.back(), i, 0});
      met.push_back(Met{open.back(), FolderChild{path.substr(at, slash - at), f, true}});
      open.push_back(f);
      at = slash + 1;
    }
    out.entry_folder_[i] = open.back();
    met.push_back(Met{open.back(), FolderChild{path.substr(at), i, false}});
  }
  for (std::uint32_t f : open) out.folders_[f].hi = static_cast<std::uint32_t>(entries.size());

  std::stable_sort(met.begin(), met.end(), [](const Met& a, const Met& b) {
    return a.folder != b.folder ? a.folder < b.folder : a.child.name < b.child.name;
  });
  out.child_start_.assign(out.folders_.size() + 1, 0);
  out.children_.reserve(met.size());
  for (const Met& m : met) {
    ++out.child_start_[m.folder + 1];
    out.children_.push_back(m.child);
  }
  for (std::size_t f = 0; f < out.folders_.size(); ++f) {
    out.child_start_[f + 1] += out.child_start_[f];
  }
  for (std::size_t c = 1; c < out.children_.size(); ++c) {
    if (met[c].folder == met[c - 1].folder && met[c].child.name == met[c - 1].child.name) {
      const auto& folder = out.folders_[met[c].folder].path;
      return std::unexpected("the index holds a file and a folder at '" +
                             (folder.empty() ? std::string() : std::string(folder) + "/") +
                             std::string(met[c].child.name) + "'");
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
      begin, end, name, [](const FolderChild& c, std::string_view n) { return c.name < n; });
  return it != end && it->name == name ? it : nullptr;
}

}  // namespace brisenvolt::repo
