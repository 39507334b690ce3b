/*
 * Builds a random work tree under root_ and applies random changes to it, taking every draw from
 * one mt19937 seeded at construction, so a seed replays the same tree and changes as long as the
 * calls come in the same order. grow fills folders recursively, with names from name and file
 * bodies from content. all and any list or pick existing paths, skipping git folders and the
 * .gitignore and .gitattributes files. change draws a kind, hands it to try_change, and returns a
 * description, or an empty one when the kind does not fit. choose_settings uses draws from the
 * same stream and sets the values that content and several changes read.
 */
#include "random_tree.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "fixture.hpp"

namespace brisenvolt::repo::testing {
namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::commit_files;
using brisenvolt::testing::init_repo;
using brisenvolt::testing::present;
using brisenvolt::testing::read_file;
using brisenvolt::testing::set_mtime;
using brisenvolt::testing::try_git;
using brisenvolt::testing::write_file;

// Uses lstat rather than stat, so a link is classed as a link and never as what it points to; a
// missing path gives false.
bool is_kind(const fs::path& p, mode_t kind) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// An empty optional gives false, and a link counts as not regular even when it points at a file.
bool is_regular(const std::optional<fs::path>& p) { return p && is_kind(*p, S_IFREG); }

// Purely lexical, so no link is resolved; root/a/b gives a/b.
std::string rel(const fs::path& root, const fs::path& p) {
  return p.lexically_relative(root).string();
}

// change indexes this array first and the mix's extra kinds after it, so a draw of 12 is the first
// extra kind.
const Change kCommonChanges[] = {
    Change::Edit,           Change::RewriteInPlace, Change::Remove,     Change::FileToFolder,
    Change::FolderToFile,   Change::ToALink,        Change::Untracked,  Change::StagedMove,
    Change::StagedDeletion, Change::Ignored,        Change::StagedEdit, Change::NestedRepository};

// The first letter changed, so that the size stays.
void flip_first(std::string& text) {
  // Any first character other than 'l' becomes 'l'; generated content starts with "line", so its
  // first byte turns to 'L' and back again.
  if (!text.empty()) text[0] = text[0] == 'l' ? 'L' : 'l';
}

}  // namespace

// The spans in the copied mix still refer to the caller's tables of names and changes.
RandomTree::RandomTree(unsigned seed, fs::path root, const TreeMix& mix)
    : rng_(seed), root_(std::move(root)), mix_(mix) {}

// Uniform over 0 to n-1, so pick(3) yields 0, 1 or 2; each call builds a fresh distribution over
// the shared engine.
int RandomTree::pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

// pick(100) yields 0 to 99, so chance(15) holds for 15 values in 100. A percent of 0 or less never
// holds, and 100 always does.
bool RandomTree::chance(int percent) { return pick(100) < percent; }

std::string RandomTree::name() {
  // Thanks to the short circuit, the 15-in-100 draw happens only when odd names exist, so a mix
  // without them uses one draw fewer per name.
  const auto& table = !mix_.odd_names.empty() && chance(15) ? mix_.odd_names : mix_.names;
  std::string n = table[static_cast<std::size_t>(pick(static_cast<int>(table.size())))];
  // A quarter of the names get a digit from 0 to 2 appended, so src may become src1.
  if (chance(25)) n += std::to_string(pick(3));
  return n;
}

std::string RandomTree::content() {
  std::string text;
  // i counts down from pick(6), which gives 1 to 6 lines.
  for (int i = pick(6); i >= 0; --i) {
    // CRLF endings appear only under eol_lf, one line in five, so files with mixed endings exist
    // only then.
    text += "line " + std::to_string(pick(1000)) + (settings.eol_lf && chance(20) ? "\r\n" : "\n");
  }
  return text;
}

void RandomTree::choose_settings() {
  // Flags are drawn one by one in member order. autocrlf draws a second time only when the first
  // draw fails, so "true" comes 15 in 100 and "input" about 12.75 in 100.
  settings = Settings{.filemode = chance(70),
                      .trust_ctime = chance(60),
                      .minimal_stat = chance(15),
                      .eol_lf = chance(25),
                      .binary = chance(30),
                      .version4 = chance(20),
                      .sparse = chance(15),
                      .autocrlf = chance(15)   ? "true"
                                  : chance(15) ? "input"
                                               : "",
                      .eol_crlf = chance(10),
                      .safecrlf = chance(15)};
}

void RandomTree::grow(const fs::path& dir, int depth, int& budget) {
  // The top level gets 2 to 11 entries and deeper levels 2 to 8.
  const int count = 2 + pick(depth == 0 ? 10 : 7);
  // Decided once per folder, and only levels 0 to 2 can be folders-only.
  const bool folders_only = depth < 3 && chance(mix_.folders_only_percent);
  // budget is shared by reference across the whole recursion, so once the files run out every
  // level stops adding; folders cost nothing from it.
  for (int i = 0; i < count && budget > 0; ++i) {
    const fs::path p = dir / name();
    // A name already taken is skipped rather than retried, so a folder can end up with fewer than
    // count entries.
    if (present(p)) continue;
    // No folders below depth 3. With the default 55, the folder percent is 55, 43, 31 and 19 at
    // depths 0 to 3, and folders-only overrides it.
    if (depth < 4 && (folders_only || chance(mix_.folder_percent - depth * 12))) {
      fs::create_directories(p);
      grow(p, depth + 1, budget);
    } else if (mix_.unlike_libgit2 && chance(5)) {
      // Only in mixes unlike libgit2, and then 5 in 100: a link to x beside it, which may exist,
      // or a dangling one.
      fs::create_symlink(chance(50) ? "x" : "../nowhere", p);
      --budget;
    } else {
      // A file named data.bin starts with a NUL byte and a CR LF, so git treats it as binary.
      write_file(p,
                 p.filename() == "data.bin" ? std::string("\0\1\r\n", 4) + content() : content());
      // 8 files in 100 get the owner's execute bit.
      if (chance(8)) fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
      --budget;
    }
  }
}

std::vector<fs::path> RandomTree::all(bool files, bool folders) {
  std::vector<fs::path> out;
  // Walks the whole tree from root_, so every call sees all the changes made so far.
  for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
    const auto name = it->path().filename();
    // The .git entry, whether a folder or a file, is never listed, and the walk does not descend
    // into it.
    if (name == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (name == ".gitignore" || name == ".gitattributes") continue;
    const bool folder = is_kind(it->path(), S_IFDIR);
    // Links count as files whatever they point at, because is_kind uses lstat. Other kinds, such
    // as sockets, are neither files nor folders here.
    const bool file = is_kind(it->path(), S_IFREG) || is_kind(it->path(), S_IFLNK);
    if ((files && file) || (folders && folder)) out.push_back(it->path());
    // Checked after the folder is listed, so a nested repository's folder can itself be picked;
    // only its inside is hidden.
    if (folder && !mix_.enter_nested_repositories && present(it->path() / ".git")) {
      it.disable_recursion_pending();
    }
  }
  // Sorting makes the order independent of directory iteration, so one seed picks the same path on
  // any filesystem.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<fs::path> RandomTree::any(bool files, bool folders) {
  auto paths = all(files, folders);
  // Returns before pick, which would otherwise be asked for a number from an empty range.
  if (paths.empty()) return std::nullopt;
  return paths[static_cast<std::size_t>(pick(static_cast<int>(paths.size())))];
}

fs::path RandomTree::folder() {
  auto f = any(false, true);
  // chance is drawn only when some folder exists. Otherwise, and on one draw in five, the root is
  // used.
  return f && chance(80) ? *f : root_;
}

bool RandomTree::run(std::vector<std::string> args) {
  // Only git's exit code is read: zero means the command took effect.
  return try_git(root_, std::move(args)).exit_code == 0;
}

std::string RandomTree::change() {
  constexpr std::size_t common = std::size(kCommonChanges);
  // Uniform over the twelve common kinds and each extra entry. With two extras the draw runs from
  // 0 to 13, and 12 and 13 select extra_changes[0] and [1].
  const auto drawn =
      static_cast<std::size_t>(pick(static_cast<int>(common + mix_.extra_changes.size())));
  const Change kind = drawn < common ? kCommonChanges[drawn] : mix_.extra_changes[drawn - common];
  // A filesystem error counts as a change that did not fit and gives an empty description.
  // Whatever was done before the throw stays in the tree.
  try {
    return try_change(kind);
  } catch (const fs::filesystem_error&) {
    return "";
  }
}

std::string RandomTree::nested_repository() {
  // Placed under a random folder, and an existing name means nothing is made.
  const fs::path p = folder() / name();
  if (present(p)) return "";
  // Used only by the .git-file case. That repository lives inside the outer .git folder, which all
  // never enters.
  const fs::path elsewhere = root_ / ".git" / "other" / p.filename();
  // Cases 2 and 3 can only be drawn in mixes unlike libgit2.
  switch (pick(mix_.unlike_libgit2 ? 4 : 2)) {
    case 0:
      init_repo(p);
      write_file(p / "inner.txt", "nested\n");
      return "nested repository " + rel(root_, p);
    case 1:
      init_repo(p);
      commit_files(p, {{"inner.txt", "nested\n"}});
      return "nested repository with a commit " + rel(root_, p);
    case 2:
      init_repo(p);
      // Only the git folder is made, with no file in the work tree.
      return "nested repository, its git folder only, " + rel(root_, p);
    default:
      init_repo(elsewhere);
      fs::create_directories(p);
      // The folder holds a .git file pointing at the repository made elsewhere, in place of a .git
      // folder.
      write_file(p / ".git", "gitdir: " + (elsewhere / ".git").string() + "\n");
      return "nested repository behind a .git file " + rel(root_, p);
  }
}

std::string RandomTree::try_change(Change kind) {
  // About 14 hours ago; StagedEdit backdates its file to this time.
  const std::time_t past = std::time(nullptr) - 50000;
  switch (kind) {
    case Change::Edit:
      if (auto f = any_file(); is_regular(f)) {
        write_file(*f, content() + "edited\n");
        return "edit " + rel(root_, *f);
      }
      break;
    case Change::RewriteInPlace:  // only a content check can tell
      // Skipped when ctime is trusted, because the rewrite changes ctime and stat alone would then
      // reveal it.
      if (auto f = any_file(); is_regular(f) && !settings.trust_ctime) {
        std::string text = read_file(*f);
        // An empty file has no first letter to flip.
        if (text.empty()) break;
        struct stat st;
        ::lstat(f->c_str(), &st);
        flip_first(text);
        write_file(*f, text);
        set_mtime(*f, st.st_mtim.tv_sec);
        return "rewrite in place " + rel(root_, *f);
      }
      break;
    case Change::Remove:
      if (auto f = any(true, true)) {
        // Removes a file, a link or a whole folder with its contents.
        fs::remove_all(*f);
        return "remove " + rel(root_, *f);
      }
      break;
    case Change::FileToFolder:
      if (auto f = any_file()) {
        // The file becomes a folder of the same name holding one new file, and the description
        // names that inner file.
        fs::remove(*f);
        const fs::path inner = *f / name();
        write_file(inner, content());
        return "file to folder " + rel(root_, inner);
      }
      break;
    case Change::FolderToFile:
      if (auto f = any(false, true)) {
        fs::remove_all(*f);
        write_file(*f, content());
        return "folder to file " + rel(root_, *f);
      }
      break;
    case Change::ToALink:
      if (auto f = any(true, true)) {
        fs::remove_all(*f);
        // Dangling unless the mix asks for more: git and libgit2 disagree on paths through a loop
        // of links, and on a link to a folder that a folder-only ignore rule names.
        fs::create_symlink(chance(50)            ? "nowhere"
                           : mix_.unlike_libgit2 ? "../x"
                                                 : "../nowhere",
                           *f);
        return "to a link " + rel(root_, *f);
      }
      break;
    case Change::Untracked: {  // sometimes a folder named .git in another case, which git lists
      const fs::path p = folder() / (mix_.unlike_libgit2 && chance(10) ? ".GIT" : name());
      // A taken path means the change does not fit, and nothing is written.
      if (present(p)) break;
      if (chance(50)) {
        write_file(p, content());
      } else {
        // Otherwise the untracked name is a folder two levels deep, so git lists only that top
        // folder.
        write_file(p / name() / name(), content());
      }
      return "untracked " + rel(root_, p);
    }
    case Change::StagedMove:
      if (auto f = any_file()) {
        const fs::path to = folder() / name();
        // Both paths follow --, so a name starting with a dash is not read as an option. A taken
        // target or a failing git mv means the change did not fit.
        if (present(to) || !run({"mv", "--", rel(root_, *f), rel(root_, to)})) break;
        return "staged move " + rel(root_, *f) + " to " + rel(root_, to);
      }
      break;
    case Change::StagedDeletion:
      if (auto f = any_file()) {
        const bool keep = chance(50);
        // --cached keeps the file on disk, which leaves a staged deletion plus an untracked file;
        // -f removes the file too.
        if (!run({"rm", "-q", keep ? "--cached" : "-f", "--", rel(root_, *f)})) break;
        return std::string(keep ? "unstaged copy of a staged deletion " : "staged deletion ") +
               rel(root_, *f);
      }
      break;
    case Change::Ignored: {
      // Half the time a name ending in .log, otherwise a file under a folder named ign inside a
      // random folder.
      const fs::path p = chance(50) ? folder() / (name() + ".log") : folder() / "ign" / name();
      write_file(p, "ignored\n");
      return "ignored " + rel(root_, p);
    }
    case Change::StagedEdit:
      if (auto f = any_file(); is_regular(f)) {
        write_file(*f, content() + "staged\n");
        // Backdated before git add, so the index records a stamp well older than the index file
        // itself.
        set_mtime(*f, past);
        if (!run({"add", "--", rel(root_, *f)})) break;
        return "staged edit " + rel(root_, *f);
      }
      break;
    case Change::NestedRepository:
      return nested_repository();
    case Change::RacilyClean:  // an index entry that the index file is not older than
      if (auto f = any_file(); is_regular(f) && chance(40)) {
        // About 28 hours ahead, so the index that git add writes is not newer than the file's
        // stamp.
        const std::time_t future = std::time(nullptr) + 100000;
        set_mtime(*f, future);
        if (!run({"add", "--", rel(root_, *f)})) break;
        // Without trusted ctime, the flipped letter hides behind an unchanged size and stamp, so
        // only a content check finds it.
        if (!settings.trust_ctime) {
          std::string text = read_file(*f);
          flip_first(text);
          write_file(*f, text);
          set_mtime(*f, future);
        }
        return "racily clean " + rel(root_, *f);
      }
      break;
    case Change::RacyRewrite:
      if (auto f = any_file(); is_regular(f)) {
        std::string text = read_file(*f);
        if (text.empty() || !run({"add", "--", rel(root_, *f)})) break;
        // The last byte swaps between a newline and '!', keeping the staged size.
        text.back() = text.back() == '\n' ? '!' : '\n';
        write_file(*f, text);
        return "racy rewrite " + rel(root_, *f);
      }
      break;
    case Change::LinkRetargeted:
      // any_file includes links, and only links are retargeted here.
      if (auto f = any_file(); f && is_kind(*f, S_IFLNK)) {
        const std::string was = fs::read_symlink(*f).string();
        fs::remove(*f);
        // The same length or another.
        fs::create_symlink(chance(50) ? std::string(was.size(), 'w') : was + "/more", *f);
        return "link retargeted " + rel(root_, *f);
      }
      break;
    case Change::SkipWorktree:
    case Change::AssumeUnchanged:
      if (auto f = any_file()) {
        // Both kinds share this case, and skip chooses the flag and the description.
        const bool skip = kind == Change::SkipWorktree;
        if (!run({"update-index", skip ? "--skip-worktree" : "--assume-unchanged", "--",
                  rel(root_, *f)})) {
          break;
        }
        // Once the flag is set, half the time the file is deleted; otherwise a regular file gets
        // new content.
        if (chance(50)) {
          fs::remove(*f);
        } else if (is_regular(f)) {
          write_file(*f, content() + (skip ? "hidden\n" : "assumed\n"));
        }
        return (skip ? "skip-worktree " : "assume-unchanged ") + rel(root_, *f);
      }
      break;
    case Change::IntentToAdd: {
      const fs::path p = folder() / name();
      if (present(p)) break;
      // 30 in 100 intent-to-add files are empty.
      write_file(p, chance(30) ? std::string() : content());
      if (!run({"add", "-N", "--", rel(root_, p)})) break;
      // A quarter are removed after git add -N, which leaves an intent-to-add entry without a
      // file.
      if (chance(25)) fs::remove(p);
      return "intent to add " + rel(root_, p);
    }
    case Change::IntentToAddOverHead:
      if (auto f = any_file(); is_regular(f)) {
        // The tracked file is unstaged and then added again as intent to add, so HEAD has it while
        // the index holds only the intent.
        if (!run({"rm", "-q", "--cached", "--", rel(root_, *f)}) ||
            !run({"add", "-N", "--", rel(root_, *f)})) {
          break;
        }
        return "intent to add over HEAD's " + rel(root_, *f);
      }
      break;
    case Change::ExecuteBit:
      if (auto f = any_file(); is_regular(f)) {
        // Half the draws add the owner's execute bit and half remove it, so the mode may stay as
        // it was.
        fs::permissions(*f, fs::perms::owner_exec,
                        chance(50) ? fs::perm_options::add : fs::perm_options::remove);
        return "execute bit " + rel(root_, *f);
      }
      break;
    case Change::LineEndsToCrlf:
      if (auto f = any_file(); is_regular(f) && settings.eol_lf) {
        std::string crlf;
        // Each LF becomes CR LF, so an existing CR LF becomes CR CR LF.
        for (char c : read_file(*f)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        write_file(*f, crlf);
        return "line ends to CRLF " + rel(root_, *f);
      }
      break;
    case Change::ReadTree:
      // Only one draw in five runs git read-tree HEAD, which resets the index to HEAD's tree.
      if (chance(20) && run({"read-tree", "HEAD"})) return "read-tree";
      break;
    case Change::Binary: {
      // Names run from new0.bin to new8.bin, and a taken name means the change does not fit.
      const fs::path p = folder() / ("new" + std::to_string(pick(9)) + ".bin");
      if (present(p)) break;
      write_file(p, std::string("\0\2", 2) + content());
      // Staged half the time. If git add fails, there is no description, though the file stays.
      if (chance(50) && !run({"add", "--", rel(root_, p)})) break;
      return "binary " + rel(root_, p);
    }
    case Change::Emptied:
      if (auto f = any_file(); is_regular(f)) {
        write_file(*f, "");
        return "emptied " + rel(root_, *f);
      }
      break;
  }
  // Reached by every case whose conditions did not hold.
  return "";
}

}  // namespace brisenvolt::repo::testing
