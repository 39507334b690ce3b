/*
 * Describes a repository as git's own command line reports it, turning each output into line lists
 * that can be compared. Every query goes through try_git. capture_state collects, for each work
 * tree, its index, HEAD and status lists, then the files below root and an fsck of the first tree.
 * It replaces the root path with "<root>" so that a twin made by make_twin compares equal.
 * same_state compares two captures part by part. untracked_files_lost uses the `before` index's
 * sizes map as the set of tracked paths.
 */
#include "git_view.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "fixture.hpp"

namespace brisenvolt::testing {
namespace fs = std::filesystem;

namespace {

// The ends of the first n blank-separated fields: what follows is the path, blanks and all.
std::size_t after_fields(const std::string& line, int n) {
  // If the line has fewer than n blanks, the result is line.size() and the path comes out empty.
  // Example with n = 8: "1 .M N... 100644 100644 100644 h1 h2 a b" gives "a b".
  std::size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; ++i) {
    at = line.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? line.size() : at;
}

// A trailing separator adds no empty element, but a doubled one does: "a\n\nb\n" gives {"a", "",
// "b"}. Empty text gives an empty list.
Lines split(const std::string& text, char sep) {
  Lines out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Newlines become "\n" and other control bytes become "\xNN" (a tab is "\x09"). Bytes of 0x80 and
// above are copied raw. Once the output passes 80 characters, "..." ends it.
std::string printable(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (out.size() > 80) {
      out += "...";
      break;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      static const char* const hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Only the bits that mean something to git when the index is read again: the stage, assume
// unchanged, skip-worktree and intent-to-add. Others are git's bookkeeping in memory.
constexpr unsigned long kLastingFlags = 0x3000 | 0x8000 | 0x40000000 | 0x20000000;

void read_index(const fs::path& work, TreeState& tree) {
  // An entry line holds "mode id stage<TAB>path". It is followed by indented lines, and only the
  // one carrying both "size: " and "flags: " is used. Times and inode numbers are dropped, so a
  // copy compares equal. The size runs to the next tab, or to the end of the line when there is
  // none.
  const GitRun run = try_git(work, {"-c", "core.quotepath=off", "ls-files", "-s", "--debug"});
  if (run.exit_code != 0) {
    // A failure becomes a single index line, so two captures that fail the same way still match.
    tree.index.push_back("cannot list the index: " + run.output);
    return;
  }
  std::string entry;
  std::string path;
  for (const auto& line : split(run.output, '\n')) {
    if (!line.starts_with("  ")) {
      entry = line;
      const auto tab = line.find('\t');
      path = tab == std::string::npos ? line : line.substr(tab + 1);
      continue;
    }
    const auto size_at = line.find("size: ");
    const auto flags_at = line.find("flags: ");
    if (size_at == std::string::npos || flags_at == std::string::npos) continue;
    const std::string size = line.substr(size_at + 6, line.find('\t', size_at) - size_at - 6);
    const unsigned long flags = std::stoul(line.substr(flags_at + 7), nullptr, 16) & kLastingFlags;
    std::ostringstream flag_text;
    flag_text << std::hex << flags;
    const auto tab = entry.find('\t');
    tree.index.push_back(entry.substr(0, tab) + " flags=" + flag_text.str() + "\t" + path);
    tree.sizes[path] = size;
  }
}

void read_head(const fs::path& work, TreeState& tree) {
  if (try_git(work, {"rev-parse", "-q", "--verify", "HEAD^{commit}"}).exit_code != 0) {
    tree.head.push_back("no commit at HEAD");
    return;
  }
  const GitRun branch = try_git(work, {"symbolic-ref", "-q", "HEAD"});
  // symbolic-ref output already ends in a newline, and "detached\n" keeps the same form.
  tree.head.push_back("HEAD: " + (branch.exit_code == 0 ? branch.output : "detached\n"));
  // The log output, with its embedded newlines, is kept as one element. The ls-tree lines below
  // are kept one per element.
  tree.head.push_back(try_git(work, {"log", "-1",
                                     "--format=parents %P%nauthor %an <%ae>%ncommitter %cn <%ce>%n"
                                     "subject %s",
                                     "HEAD"})
                          .output);
  for (auto& line :
       split(try_git(work, {"-c", "core.quotepath=off", "ls-tree", "-r", "--full-tree", "HEAD"})
                 .output,
             '\n')) {
    tree.head.push_back(std::move(line));
  }
}

// A git folder of the fixture's own: ".git", or a separate one named "*.git".
bool is_git_folder(const fs::path& p) {
  const std::string name = p.filename().string();
  // Matches ".git" itself and any longer name ending in ".git", such as "bare.git".
  return name == ".git" || (name.size() > 4 && name.ends_with(".git"));
}

void read_files(const fs::path& root, Lines& out) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string rel = p.lexically_relative(root).string();
    if (is_git_folder(p)) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    // lstat leaves links unfollowed, so a link to a folder is listed as a link and not walked.
    if (::lstat(p.c_str(), &st) != 0) {
      out.push_back(rel + "\tgone while read");
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      out.push_back(rel + "\tfolder");
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code link_ec;
      out.push_back(rel + "\tlink -> " + fs::read_symlink(p, link_ec).string());
    } else if (S_ISREG(st.st_mode)) {
      const std::string content = read_file(p);
      // Only the owner's execute bit picks between 755 and 644. The content is represented by its
      // size, a std::hash value and a printable prefix of about 80 characters.
      out.push_back(rel + ((st.st_mode & S_IXUSR) != 0 ? "\tfile 755 " : "\tfile 644 ") +
                    std::to_string(content.size()) + " #" +
                    std::to_string(std::hash<std::string>{}(content)) + " " + printable(content));
    } else {
      out.push_back(rel + "\tother");
    }
  }
  // A walk error stops the walk and is recorded as a line instead of failing the test.
  if (ec) out.push_back("cannot walk: " + ec.message());
  // Sorted because the order of directory iteration is unspecified.
  std::sort(out.begin(), out.end());
}

Lines fsck_problems(const fs::path& work) {
  const GitRun run = try_git(work, {"fsck", "--no-progress"});
  Lines out;
  for (auto& line : split(run.output, '\n')) {
    // Dangling objects and notices are dropped; every other non-empty line counts as a problem.
    if (line.starts_with("dangling ") || line.starts_with("notice: ") || line.empty()) continue;
    out.push_back(std::move(line));
  }
  if (run.exit_code != 0) out.push_back("fsck exit " + std::to_string(run.exit_code));
  return out;
}

}  // namespace

std::string kind_label(char letter) {
  switch (letter) {
    case 'M':
      return "modified";
    case 'A':
      return "added";
    case 'D':
      return "deleted";
    case 'T':
      return "typechange";
    case 'R':
      return "renamed";
    case 'C':
      return "copied";
    case '.':
      return "";
    default:
      // An unexpected letter yields "letter X", so it shows in a diff instead of matching any
      // known label.
      return std::string("letter ") + letter;
  }
}

GitLists git_lists(const fs::path& work_tree) {
  GitLists lists;
  // --no-optional-locks keeps status from writing a refreshed index, so the capture leaves the
  // state unchanged. With --no-renames no "2" records appear.
  const GitRun run =
      try_git(work_tree, {"--no-optional-locks", "-c", "core.quotepath=off", "status",
                          "--porcelain=v2", "-z", "--no-renames", "--untracked-files=normal"});
  if (run.exit_code != 0) {
    lists.failure = run.output;
    return lists;
  }
  // git writes its warnings to standard error, which try_git mixes in; porcelain records come
  // first, each ended by NUL, and a warning holds no NUL.
  for (const auto& record : split(run.output, '\0')) {
    if (record.starts_with("1 ")) {
      const std::string path = record.substr(after_fields(record, 8));
      // In a "1" record the X letter is at index 2 (staged) and the Y letter at index 3
      // (unstaged); a '.' means no change on that side.
      if (record[2] != '.') lists.staged.push_back(path + "\t" + kind_label(record[2]));
      if (record[3] != '.') lists.unstaged.push_back(path + "\t" + kind_label(record[3]));
    } else if (record.starts_with("u ")) {
      // An unmerged "u" record has ten fields before its path.
      lists.conflicted.push_back(record.substr(after_fields(record, 10)));
    } else if (record.starts_with("? ")) {
      lists.untracked.push_back(record.substr(2));
    } else if (!record.empty()) {
      lists.failure += "unexpected record: " + record + "\n";
    }
  }
  for (Lines* l : {&lists.staged, &lists.unstaged, &lists.untracked, &lists.conflicted}) {
    std::sort(l->begin(), l->end());
  }
  return lists;
}

::testing::AssertionResult same_lines(const Lines& ours, const Lines& theirs) {
  if (ours == theirs) return ::testing::AssertionSuccess();
  // Differences are taken as multisets, so duplicates count. Ours {a, a, b} against theirs {a, b}
  // leaves "a" only in the first and nothing in the second.
  auto only = [](const Lines& a, const Lines& b) {
    std::multiset<std::string> rest(a.begin(), a.end());
    for (const auto& line : b) {
      if (auto it = rest.find(line); it != rest.end()) rest.erase(it);
    }
    std::string out;
    for (const auto& line : rest) out += "\n    " + line;
    return out;
  };
  const std::string first = only(ours, theirs), second = only(theirs, ours);
  // Both remainders are empty while the vectors differ only when they hold the same lines in
  // another order.
  if (first.empty() && second.empty()) return ::testing::AssertionFailure() << "the order differs";
  return ::testing::AssertionFailure()
         << "only in the first:" << (first.empty() ? " (none)" : first)
         << "\n  only in the second:" << (second.empty() ? " (none)" : second);
}

RepoState capture_state(const fs::path& root, const std::vector<fs::path>& work_trees) {
  RepoState state;
  for (const auto& work : work_trees) {
    TreeState tree;
    // For root /t and work tree /t/w, the prefix is "w/", which matches the relative names in
    // files.
    tree.prefix = work.lexically_relative(root).string() + "/";
    read_index(work, tree);
    read_head(work, tree);
    tree.lists = git_lists(work);
    state.trees.push_back(std::move(tree));
  }
  read_files(root, state.files);
  if (!work_trees.empty()) state.fsck = fsck_problems(work_trees.front());
  // git names its files in what it says; twins differ in the folder alone.
  auto relative = [&](std::string& text) {
    for (std::size_t at = text.find(root.string()); at != std::string::npos;
         at = text.find(root.string(), at)) {
      text.replace(at, root.string().size(), "<root>");
    }
  };
  for (auto& tree : state.trees) {
    relative(tree.lists.failure);
    for (auto& line : tree.index) relative(line);
  }
  for (auto& line : state.fsck) relative(line);
  return state;
}

::testing::AssertionResult same_state(const RepoState& ours, const RepoState& theirs) {
  std::string diffs;
  auto compare = [&](const std::string& what, const Lines& a, const Lines& b) {
    if (auto r = same_lines(a, b); !r) diffs += "\n" + what + ": " + r.message();
  };
  // Trees are paired by position, and only the positions present in both captures are compared.
  for (std::size_t i = 0; i < std::min(ours.trees.size(), theirs.trees.size()); ++i) {
    const TreeState& a = ours.trees[i];
    const TreeState& b = theirs.trees[i];
    const std::string tree = "work tree " + std::to_string(i) + " ";
    compare(tree + "index", a.index, b.index);
    for (const auto& [path, size] : a.sizes) {
      const auto it = b.sizes.find(path);
      // A path missing from theirs is skipped here, because the index comparison above already
      // reports it.
      if (it != b.sizes.end() && size != "0" && size != it->second) {
        diffs +=
            "\n" + tree + "index: cached size of " + path + " is " + size + ", git's " + it->second;
      }
    }
    compare(tree + "HEAD", a.head, b.head);
    compare(tree + "staged", a.lists.staged, b.lists.staged);
    compare(tree + "unstaged", a.lists.unstaged, b.lists.unstaged);
    compare(tree + "untracked", a.lists.untracked, b.lists.untracked);
    compare(tree + "conflicted", a.lists.conflicted, b.lists.conflicted);
    if (a.lists.failure != b.lists.failure) {
      diffs += "\n" + tree + "status: " + a.lists.failure + " | " + b.lists.failure;
    }
  }
  compare("files", ours.files, theirs.files);
  compare("fsck", ours.fsck, theirs.fsck);
  if (diffs.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diffs;
}

Lines untracked_files_lost(const RepoState& before, const RepoState& after) {
  std::set<std::string> tracked;
  for (const auto& tree : before.trees) {
    // Paths get the tree's prefix so that they line up with the names in files.
    for (const auto& [path, size] : tree.sizes) tracked.insert(tree.prefix + path);
  }
  const std::set<std::string> kept(after.files.begin(), after.files.end());
  Lines lost;
  for (const auto& line : before.files) {
    // A line that changed in content is no longer in after, so a changed untracked file counts as
    // lost along with a deleted one.
    if (line.ends_with("\tfolder") || kept.contains(line)) continue;
    if (!tracked.contains(line.substr(0, line.find('\t')))) lost.push_back(line);
  }
  return lost;
}

void make_twin(const fs::path& from, const fs::path& to) {
  // cp runs from the parent folder, and argv holds full paths.
  const GitRun copy = run_program(from.parent_path(), {"cp", "-a", from.string(), to.string()});
  ASSERT_EQ(copy.exit_code, 0) << copy.output;
  // The trailing "/" keeps /t/a from matching inside /t/ab. A path equal to `from` with no "/"
  // after it is left unchanged.
  const std::string old_prefix = from.string() + "/";
  const std::string new_prefix = to.string() + "/";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(to, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only these file names can carry the absolute path of a work tree or git folder.
    if (name != ".git" && name != "gitdir" && name != "config" && name != "commondir") continue;
    struct stat st;
    // Folders and links are skipped; the 64 KiB limit keeps large files from being read.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) {
      continue;
    }
    std::string text = read_file(it->path());
    std::size_t changes = 0;
    // The search resumes past the inserted text, so a new prefix that contains the old one is not
    // replaced again.
    for (std::size_t at = text.find(old_prefix); at != std::string::npos;
         at = text.find(old_prefix, at + new_prefix.size())) {
      text.replace(at, old_prefix.size(), new_prefix);
      ++changes;
    }
    if (changes > 0) write_file(it->path(), text);
  }
  // Checked after the loop, because a walk error ends the loop without an assertion.
  ASSERT_FALSE(ec) << ec.message();
}

}  // namespace brisenvolt::testing
