/*
 * Lists the staged changes by walking HEAD's tree and the index's path-ordered entries side by
 * side, one folder level at a time, in git's tree order. At each level the index entries below the
 * current prefix form one contiguous run, and a folder's entries are found as a sub-run by binary
 * search. Cache-tree nodes are followed down alongside, so that a folder whose node matches HEAD's
 * tree id is skipped unread. Each difference is pushed to the list in walk order, and the counts
 * record how many trees were read or skipped. compare_head builds one Comparer per call and
 * returns its list.
 */
#include "head_compare.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "git.hpp"

namespace brisenvolt::repo {
namespace {

// The file-type bits of a mode. A change of these bits alone, such as 0100644 to 0120000, is a
// type change rather than a modification.
constexpr std::uint32_t kTypeMask = 0170000;

// Turns an index entry's raw id bytes into an oid that libgit2 calls accept.
git_oid oid_of(const std::uint8_t* raw) {
  git_oid oid;
  git_oid_fromraw(&oid, raw);
  return oid;
}

// git's order of a tree's entries: names as bytes, a folder's name as if it ended in "/".
int compare_names(std::string_view a, bool a_folder, std::string_view b, bool b_folder) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
  }
  // When one name is a prefix of the other, the next character decides. Example: folder "a"
  // against file "a.txt" compares '/' (47) with '.' (46), so the file sorts first. File "a"
  // against "a.txt" compares 0 with '.', so "a" sorts first.
  const int ca = a.size() > n ? static_cast<unsigned char>(a[n]) : (a_folder ? '/' : 0);
  const int cb = b.size() > n ? static_cast<unsigned char>(b[n]) : (b_folder ? '/' : 0);
  return ca - cb;
}

// The side of a delta that exists, with its id and mode.
StatusFile side(std::string path, const git_oid& id, std::uint16_t mode) {
  return StatusFile{.path = std::move(path), .id = id, .mode = mode};
}

// The side of a delta that does not exist: only the path is set.
StatusFile absent(const std::string& path) { return StatusFile{.path = path}; }

class Comparer {
 public:
  Comparer(git_repository* repo, const IndexFile& index, HeadCounts& counts)
      : repo_(repo), index_(index), entries_(index.entries()), counts_(counts) {}

  // Whole-index shortcut: when the root cache-tree covers every entry and names HEAD's tree,
  // nothing is staged and no tree is read. With no HEAD, compare sees zero tree entries and adds
  // every index entry.
  std::expected<std::vector<StatusEntry>, std::string> run(const git_tree* head) {
    const auto all = static_cast<std::uint32_t>(entries_.size());
    const CacheTreeNode* root = index_.cache_tree();
    if (head != nullptr && root != nullptr && same_tree(*root, all, *git_tree_id(head))) {
      ++counts_.trees_skipped;
      return std::move(out_);
    }
    std::string prefix;
    if (auto done = compare(head, prefix, 0, all, root); !done) {
      return std::unexpected(done.error());
    }
    return std::move(out_);
  }

 private:
  // The cache-tree answers for a folder when it is valid, covers as many entries as the index
  // holds below the folder, and names the very tree HEAD has there.
  static bool same_tree(const CacheTreeNode& node, std::uint32_t entries, const git_oid& id) {
    // A negative entry_count marks a node that has been invalidated.
    return node.entry_count >= 0 && static_cast<std::uint32_t>(node.entry_count) == entries &&
           std::memcmp(node.id, id.id, GIT_OID_RAWSZ) == 0;
  }

  // The end of the run of entries from i that share their first len bytes (a folder's path and
  // its slash).
  std::uint32_t folder_end(std::uint32_t i, std::uint32_t hi, std::size_t len) const {
    // Relies on the entries being in path order, so that those starting with "dir/" sit together
    // at the front of [i, hi). Example: for "src/a", "src/b/c", "src/z" and folder "src/b/", the
    // run ends at "src/z".
    const std::string_view folder = entries_[i].path().substr(0, len);
    const auto it =
        std::partition_point(entries_.begin() + i, entries_.begin() + hi,
                             [&](const IndexEntry& e) { return e.path().starts_with(folder); });
    return static_cast<std::uint32_t>(it - entries_.begin());
  }

  // Merges the tree's entries with the index entries [lo, hi), all of which start with prefix. A
  // name only the tree has is deleted (or skipped), a name only the index has is added, and a name
  // on both sides is compared or descended into.
  std::expected<void, std::string> compare(const git_tree* tree, const std::string& prefix,
                                           std::uint32_t lo, std::uint32_t hi,
                                           const CacheTreeNode* node) {
    const std::size_t count = tree != nullptr ? git_tree_entrycount(tree) : 0;
    std::size_t t = 0;
    std::uint32_t i = lo;
    while (t < count || i < hi) {
      std::string_view name;
      bool folder = false;
      // A file covers one entry; a folder covers its whole run.
      std::uint32_t end = i + 1;
      if (i < hi) {
        const std::string_view rest = entries_[i].path().substr(prefix.size());
        const std::size_t slash = rest.find('/');
        name = rest.substr(0, slash);
        if (slash != std::string_view::npos) {
          folder = true;
          end = folder_end(i, hi, prefix.size() + slash + 1);
        }
      }
      const git_tree_entry* te = t < count ? git_tree_entry_byindex(tree, t) : nullptr;
      const bool te_folder = te != nullptr && git_tree_entry_type(te) == GIT_OBJECT_TREE;
      // A null tree entry means the tree is used up, so the index side comes next. An index at hi
      // means only tree entries are left. A file and a folder of the same name never compare
      // equal, because the folder's '/' keeps them apart, so such a change shows as a deletion and
      // an addition.
      const int c = te == nullptr ? 1
                    : i >= hi     ? -1
                                  : compare_names(git_tree_entry_name(te), te_folder, name, folder);
      if (c < 0) {
        // git skips a folder that the cache-tree names with HEAD's very tree even where the index
        // holds nothing below it (a cache-tree that another writer left behind): as a commit
        // would write that tree again, nothing there is staged.
        const CacheTreeNode* child =
            te_folder && node != nullptr ? index_.cache_tree_child(*node, git_tree_entry_name(te))
                                         : nullptr;
        if (child != nullptr && child->entry_count >= 0 &&
            std::memcmp(child->id, git_tree_entry_id(te)->id, GIT_OID_RAWSZ) == 0) {
          ++counts_.trees_skipped;
        } else if (auto done = deleted(te, prefix); !done) {
          return done;
        }
        ++t;
        continue;
      }
      if (c > 0) {
        added(i, end);
        i = end;
        continue;
      }
      if (folder) {
        const CacheTreeNode* child =
            node != nullptr ? index_.cache_tree_child(*node, name) : nullptr;
        // The subfolder is skipped only when its node covers exactly the end - i entries of the
        // run and names HEAD's tree. Otherwise the tree is read and the walk descends, carrying
        // the child node (null if there is none) so that deeper folders can still be skipped.
        if (child != nullptr && same_tree(*child, end - i, *git_tree_entry_id(te))) {
          ++counts_.trees_skipped;
        } else {
          auto sub = lookup(te);
          if (!sub) return std::unexpected(sub.error());
          const std::string inner = prefix + std::string(name) + "/";
          if (auto done = compare(sub->get(), inner, i, end, child); !done) return done;
        }
      } else {
        // Both sides here are a single entry: a tree entry that is not a folder, and the index
        // entry at i.
        both_files(te, entries_[i], prefix);
      }
      ++t;
      i = end;
    }
    return {};
  }

  // Every attempt is counted, even a failed one. The failure text is the thread's last libgit2
  // error, or a fixed message when there is none.
  std::expected<git::Tree, std::string> lookup(const git_tree_entry* te) {
    ++counts_.trees_read;
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, repo_, git_tree_entry_id(te)) != 0) {
      const git_error* e = git_error_last();
      return std::unexpected(e != nullptr && e->message != nullptr ? std::string(e->message)
                                                                   : "cannot read a tree");
    }
    return git::Tree(raw);
  }

  void emit(unsigned int status, int kind, StatusFile old_file, StatusFile new_file) {
    out_.push_back(
        StatusEntry{.status = status,
                    .head_to_index = StatusDelta{kind, std::move(old_file), std::move(new_file)},
                    .index_to_workdir = std::nullopt});
  }

  // A folder only HEAD has is read in full, and every file below it is listed as deleted, in the
  // tree's order.
  std::expected<void, std::string> deleted(const git_tree_entry* te, const std::string& prefix) {
    const std::string path = prefix + git_tree_entry_name(te);
    if (git_tree_entry_type(te) != GIT_OBJECT_TREE) {
      emit(GIT_STATUS_INDEX_DELETED, GIT_DELTA_DELETED,
           side(path, *git_tree_entry_id(te),
                static_cast<std::uint16_t>(git_tree_entry_filemode(te))),
           absent(path));
      return {};
    }
    auto sub = lookup(te);
    if (!sub) return std::unexpected(sub.error());
    const std::string inner = path + "/";
    for (std::size_t k = 0; k < git_tree_entrycount(sub->get()); ++k) {
      if (auto done = deleted(git_tree_entry_byindex(sub->get(), k), inner); !done) return done;
    }
    return {};
  }

  // Every entry of an index-only name or folder is added, apart from intent-to-add entries, which
  // stand for nothing in the index yet.
  void added(std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t k = lo; k < hi; ++k) {
      const IndexEntry& e = entries_[k];
      if (e.intent_to_add()) continue;
      const std::string path(e.path());
      emit(GIT_STATUS_INDEX_NEW, GIT_DELTA_ADDED, absent(path),
           side(path, oid_of(e.id()), static_cast<std::uint16_t>(e.mode())));
    }
  }

  void both_files(const git_tree_entry* te, const IndexEntry& e, const std::string& prefix) {
    const std::string path = prefix + git_tree_entry_name(te);
    const git_oid& tree_id = *git_tree_entry_id(te);
    const auto tree_mode = static_cast<std::uint32_t>(git_tree_entry_filemode(te));
    const StatusFile old_file = side(path, tree_id, static_cast<std::uint16_t>(tree_mode));
    // An intent-to-add entry stands for nothing yet: HEAD's file is staged for deletion.
    if (e.intent_to_add()) {
      emit(GIT_STATUS_INDEX_DELETED, GIT_DELTA_DELETED, old_file, absent(path));
      return;
    }
    // Only the id and the mode are compared. A matching pair means nothing is staged for this
    // path.
    if (std::memcmp(tree_id.id, e.id(), GIT_OID_RAWSZ) == 0 && tree_mode == e.mode()) return;
    const StatusFile new_file = side(path, oid_of(e.id()), static_cast<std::uint16_t>(e.mode()));
    // Example: 0100644 to 0100755 keeps the type bits 0100000 and is a modification, while 0100644
    // to 0120000 is a type change.
    if ((tree_mode & kTypeMask) != (e.mode() & kTypeMask)) {
      emit(GIT_STATUS_INDEX_TYPECHANGE, GIT_DELTA_TYPECHANGE, old_file, new_file);
    } else {
      emit(GIT_STATUS_INDEX_MODIFIED, GIT_DELTA_MODIFIED, old_file, new_file);
    }
  }

  git_repository* repo_;
  const IndexFile& index_;
  const std::vector<IndexEntry>& entries_;
  HeadCounts& counts_;
  std::vector<StatusEntry> out_;
};

}  // namespace

std::expected<std::vector<StatusEntry>, std::string> compare_head(git_repository* repo,
                                                                  const git_tree* head,
                                                                  const IndexFile& index,
                                                                  HeadCounts* counts) {
  HeadCounts local;
  // With no counts asked for, they go into a local that is thrown away.
  Comparer comparer(repo, index, counts != nullptr ? *counts : local);
  // run moves the list out, so a Comparer is used for one run only.
  return comparer.run(head);
}

}  // namespace brisenvolt::repo
