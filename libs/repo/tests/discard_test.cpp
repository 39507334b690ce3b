/*
 * Checks discard_files, which takes a repository path and repo-relative paths. For each path it
 * either restores a tracked file from the index or deletes an untracked file, link or folder. Each
 * path is reported in discarded or, with a message, in failed, in the order given. Failures of the
 * whole repository come back as an error instead of a result. remove_untracked, the deletion step
 * on its own, is tested on plain folders. work_tree and entries snapshot the tree outside .git
 * into sorted maps, so two trees, or a tree and the result of git clean, compare in one step.
 */
#include "brisenvolt/repo/discard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "git.hpp"
#include "test_names.hpp"
#include "worktree.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using testing::git;  // the engine has a namespace of that name
using Failed = std::vector<std::pair<std::string, std::string>>;
using Paths = std::vector<std::string>;

// A repository-level error fails the test and an empty result is returned, so the later
// expectations still run.
DiscardResult discard(const fs::path& repo, const Paths& paths) {
  auto r = discard_files(repo.string(), paths);
  EXPECT_TRUE(r.has_value()) << (r ? "" : display(r.error()));
  return r.value_or(DiscardResult{});
}

TEST(DiscardFiles, RestoresChangedFilesFromTheIndex) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"mod.txt", "m\n"},
                   {"both.txt", "b\n"},
                   {"gone.txt", "g\n"},
                   {"a[b].txt", "1\n"},
                   {"ab.txt", "2\n"}});
  write_file(r / "mod.txt", "changed\n");
  write_file(r / "both.txt", "staged\n");
  git(r, {"add", "both.txt"});
  write_file(r / "both.txt", "staged and changed\n");
  fs::remove(r / "gone.txt");
  write_file(r / "a[b].txt", "changed 1\n");
  write_file(r / "ab.txt", "changed 2\n");

  // ab.txt is left out of the list, though "a[b].txt" read as a glob would match it.
  const auto d = discard(r, {"mod.txt", "both.txt", "gone.txt", "a[b].txt"});
  EXPECT_EQ(d.discarded, (Paths{"mod.txt", "both.txt", "gone.txt", "a[b].txt"}));
  EXPECT_TRUE(d.failed.empty());
  EXPECT_EQ(read_file(r / "mod.txt"), "m\n");
  // both.txt comes back as its staged text, not the committed text: the index is the source of the
  // restore, not HEAD.
  EXPECT_EQ(read_file(r / "both.txt"), "staged\n");
  EXPECT_EQ(read_file(r / "gone.txt"), "g\n");
  EXPECT_EQ(read_file(r / "a[b].txt"), "1\n");
  EXPECT_EQ(read_file(r / "ab.txt"), "changed 2\n") << "a pattern match must not be restored";
  // Afterwards the untouched ab.txt is the only work-tree change, and both.txt keeps its staged
  // change.
  EXPECT_EQ(git(r, {"status", "--porcelain"}), " M ab.txt\nM  both.txt\n");
}

// Every file in the work tree (outside .git) with its bytes; links by their target.
std::map<std::string, std::string> work_tree(const fs::path& repo) {
  // Keys are relative paths, so the map keeps them sorted and two snapshots compare directly.
  // Folders get no entry of their own.
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::end(it); ++it) {
    // disable_recursion_pending keeps the iterator out of .git while it still visits every other
    // entry.
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = fs::relative(it->path(), repo).string();
    // Checked before is_regular_file, which follows links. A link is therefore recorded by its
    // target and never read through.
    if (it->is_symlink()) {
      files[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[rel] = read_file(it->path());
    }
  }
  return files;
}

// Names that libgit2's pathspec handling reads as something else: a "\" it would unescape, glob
// characters, blanks, line feeds, carriage returns and tabs, and text beyond ASCII. Each sits
// beside a file its pattern form would name.
TEST(DiscardFiles, RestoresEveryNameByteForByte) {
  // Each name is committed, then deleted or overwritten, and must come back with exactly its
  // committed bytes.
  const struct {
    const char* name;
    bool deleted;  // else changed
  } cases[] = {
      {"a\\b", false},    {"x\\*", false},         {"dir\\/f", false},
      {"x\\y", true},     {"a[b]", false},         {"q?", false},
      {"x*y", true},      {" lead", false},        {"trail ", false},
      {"nl\nx", false},   {"cr\r", false},         {"tt\t", true},
      {"in side", false}, {"\xC3\xBC.txt", false}, {"\xE6\x97\xA5/\xE8\xAA\x9E", true},
  };
  // Each decoy is a name that one of the cases would reach if read as a pattern or unescaped. For
  // example, "a\\b" with the backslash dropped gives "ab", and "dir\\/f" gives "dir/f". The decoys
  // are changed too and must keep their changes.
  const char* decoys[] = {"ab",    "x*",     "dir/f", "xy", "qz", "lead",
                          "trail", "a\\[b]", "nl",    "cr", "tt"};
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  Paths names;
  for (const auto& c : cases) {
    // Each content starts with the name, so every file differs, and ends in bytes that are not
    // text, which must survive the restore unchanged.
    write_file(r / c.name, std::string("committed ") + c.name + "\n\x01\xFF");
    names.push_back(c.name);
  }
  for (const char* d : decoys) write_file(r / d, "decoy\n");
  git(r, {"add", "-A"});
  git(r, {"commit", "-q", "-m", "names"});
  const auto committed = work_tree(r);
  for (const auto& c : cases) {
    if (c.deleted) {
      fs::remove(r / c.name);
    } else {
      write_file(r / c.name, "changed\n");
    }
  }
  for (const char* d : decoys) write_file(r / d, std::string("changed decoy ") + d);
  // The expected tree is the committed one with only the decoys' changes kept.
  auto expected = committed;
  for (const char* d : decoys) expected[d] = std::string("changed decoy ") + d;

  const auto d = discard(r, names);
  EXPECT_EQ(d.discarded, names);
  EXPECT_EQ(d.failed, Failed{});
  EXPECT_EQ(work_tree(r), expected);
  // The index lock taken for the restore is gone once the discard ends.
  EXPECT_FALSE(present(r / ".git" / "index.lock"));
}

// The index's version comes back as a checkout writes it: through the path's filters, with its
// mode, and as a link when it is one.
TEST(DiscardFiles, RestoresAsACheckoutWould) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  // With eol=crlf the file is written out with CRLF endings. Finding them after the restore shows
  // the path's filters were applied.
  write_file(r / ".gitattributes", "*.crlf text eol=crlf\n");
  write_file(r / "lines.crlf", "one\ntwo\n");
  write_file(r / "run.sh", "#!/bin/sh\n");
  ::chmod((r / "run.sh").c_str(), 0755);
  fs::create_symlink("run.sh", r / "link");
  git(r, {"add", "-A"});
  git(r, {"commit", "-q", "-m", "kinds"});
  write_file(r / "lines.crlf", "changed\n");
  fs::remove(r / "run.sh");
  fs::remove(r / "link");
  // The link is replaced by a regular file, so the restore has to bring a link back, not write
  // text into a file.
  write_file(r / "link", "now a file\n");

  const auto d = discard(r, {"lines.crlf", "run.sh", "link"});
  EXPECT_EQ(d.discarded, (Paths{"lines.crlf", "run.sh", "link"}));
  EXPECT_EQ(d.failed, Failed{});
  EXPECT_EQ(read_file(r / "lines.crlf"), "one\r\ntwo\r\n");
  EXPECT_EQ(read_file(r / "run.sh"), "#!/bin/sh\n");
  EXPECT_NE(fs::status(r / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
  ASSERT_TRUE(fs::is_symlink(r / "link"));
  EXPECT_EQ(fs::read_symlink(r / "link"), "run.sh");
  // All three paths match the index again, so status shows nothing.
  EXPECT_EQ(git(r, {"status", "--porcelain"}), "");
}

// Another process (an agent's own git add) holds the index lock: the file is left as it is, and
// the refusal reads as libgit2's own.
TEST(DiscardFiles, LockedIndexLeavesTheFileAlone) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"a.txt", "committed\n"}});
  write_file(r / "a.txt", "the user's change\n");
  write_file(r / "new.txt", "untracked\n");
  // An empty index.lock stands for a lock held by another process.
  write_file(r / ".git" / "index.lock", "");

  // Only the tracked file needs the index. Its failure carries git's lock message, and its content
  // stays.
  const auto d = discard(r, {"a.txt", "new.txt"});
  // git's own words: the lock file by name, and what to do when no git process holds it.
  const std::string lock = (r / ".git" / "index.lock").string();
  EXPECT_EQ(d.failed,
            (Failed{{"a.txt", "Unable to create '" + lock +
                                  "': File exists. Another git process seems to be running in "
                                  "this repository; wait for it to end and try again. If it still "
                                  "fails, a git process may have crashed in this repository "
                                  "earlier: remove the file to continue."}}));
  EXPECT_EQ(d.discarded, Paths{"new.txt"}) << "deleting an untracked file needs no index";
  EXPECT_EQ(read_file(r / "a.txt"), "the user's change\n");
  EXPECT_TRUE(present(r / ".git" / "index.lock")) << "another process's lock stays";
}

TEST(DiscardFiles, DeletesUntrackedFilesAndLinksWithoutFollowing) {
  TempDir dir;
  TempDir outside;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"base.txt", "b\n"}});
  write_file(outside.path() / "keep.txt", "k\n");
  write_file(r / "untracked.txt", "u\n");
  // One link points nowhere and one points to a folder outside the repository. Both must be
  // removed as links, and the file in the target folder must remain.
  fs::create_symlink("/nonexistent/target", r / "dangling");
  fs::create_symlink(outside.path(), r / "linkdir");
  // The backslash is part of this name, not a separator, so b/s.txt must stay.
  write_file(r / "b\\s.txt", "backslash is part of the name\n");
  write_file(r / "b" / "s.txt", "not the same file\n");

  const auto d = discard(r, {"untracked.txt", "dangling", "linkdir", "b\\s.txt"});
  EXPECT_EQ(d.discarded, (Paths{"untracked.txt", "dangling", "linkdir", "b\\s.txt"}));
  EXPECT_TRUE(d.failed.empty());
  for (const char* gone : {"untracked.txt", "dangling", "linkdir", "b\\s.txt"}) {
    EXPECT_FALSE(present(r / gone)) << gone;
  }
  EXPECT_EQ(read_file(outside.path() / "keep.txt"), "k\n");
  EXPECT_EQ(read_file(r / "b" / "s.txt"), "not the same file\n");
}

// A restore must never write through a link: into a folder the link points to, over the file a
// link in the file's place points to, or into the other names of a hard-linked file.
TEST(DiscardFiles, RestoreNeverWritesThroughALink) {
  TempDir dir;
  TempDir outside;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(
      r, {{"d/f.txt", "committed\n"}, {"x.txt", "committed x\n"}, {"h.txt", "committed h\n"}});
  write_file(outside.path() / "f.txt", "user file\n");
  write_file(outside.path() / "t.txt", "user target\n");
  fs::remove_all(r / "d");
  // d becomes a link to the outside folder, so a restore of d/f.txt through it would write into
  // the outside f.txt.
  fs::create_directory_symlink(outside.path(), r / "d");
  fs::remove(r / "x.txt");
  // x.txt becomes a link to an outside file. The restore must replace the link itself, not write
  // to its target.
  fs::create_symlink(outside.path() / "t.txt", r / "x.txt");
  write_file(outside.path() / "hard.txt", "user hard link\n");
  fs::remove(r / "h.txt");
  // h.txt now shares its data with an outside file. The restore must give h.txt new data and leave
  // the other name's bytes as they were.
  fs::create_hard_link(outside.path() / "hard.txt", r / "h.txt");

  auto result = discard(r, {"d/f.txt", "x.txt", "h.txt"});
  // d/f.txt is refused, so only the other two paths are discarded.
  EXPECT_EQ(result.discarded, (Paths{"x.txt", "h.txt"}));
  EXPECT_EQ(read_file(r / "h.txt"), "committed h\n");
  EXPECT_EQ(read_file(outside.path() / "hard.txt"), "user hard link\n");
  EXPECT_EQ(result.failed,
            (Failed{{"d/f.txt", "repo path `d/f.txt` passes through a symbolic link"}}));
  EXPECT_EQ(read_file(outside.path() / "f.txt"), "user file\n");
  EXPECT_EQ(read_file(outside.path() / "t.txt"), "user target\n");
  EXPECT_FALSE(fs::is_symlink(r / "x.txt"));
  EXPECT_EQ(read_file(r / "x.txt"), "committed x\n");
  EXPECT_TRUE(fs::is_symlink(r / "d"));
}

TEST(DiscardFiles, PerPathFailures) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"clean.txt", "c\n"},
                   {"staged.txt", "s\n"},
                   {"c.txt", "base\n"},
                   {".gitignore", "*.log\n"}});
  write_file(r / "staged.txt", "staged\n");
  git(r, {"add", "staged.txt"});
  write_file(r / "x.log", "ignored\n");
  write_file(r / "ud" / "one.txt", "1\n");
  write_file(r / "ud" / "two.txt", "2\n");
  // nested is a repository of its own inside the work tree, and its files must never be deleted.
  init_repo(r / "nested");
  commit_files(r / "nested", {{"precious.txt", "p\n"}});
  // twice.txt is untracked and is named twice in the list below.
  write_file(r / "twice.txt", "t\n");
  git(r, {"checkout", "-q", "-b", "side"});
  commit_files(r, {{"c.txt", "side\n"}});
  git(r, {"checkout", "-q", "main"});
  commit_files(r, {{"c.txt", "main\n"}});
  EXPECT_NE(testing::try_git(r, {"merge", "-q", "side"}).exit_code, 0);

  // Built with an explicit length so the embedded NUL byte stays in the string.
  const std::string nul("a\0b", 3);
  // The list covers each refusal: an empty path, an absolute path, a leading ".", "..", an
  // embedded NUL, a conflicted file, a clean file, a staged-only change, an ignored file, a folder
  // holding a repository, a repeated path, a missing file, a pattern-like ":/", ".." inside a
  // path, and paths into .git.
  const auto d =
      discard(r, {"clean.txt", "", "/etc/passwd", "./clean.txt", "../x", nul, "c.txt", "staged.txt",
                  "x.log", "ud/", "nested/", "twice.txt", "twice.txt", "missing.txt", ":/",
                  "ud/../clean.txt", ".git/config", ".git/"});
  // Only the untracked folder and the first twice.txt succeed. The second twice.txt then finds no
  // file and fails with libgit2's status error, as missing.txt does.
  EXPECT_EQ(d.discarded, (Paths{"ud/", "twice.txt"}));
  // The failures keep the order of the input list.
  const Failed expected = {
      {"clean.txt", "no discardable unstaged changes for file"},
      {"", "repo path should not be empty"},
      {"/etc/passwd", "repo path `/etc/passwd` should be relative"},
      {"./clean.txt", "repo path `./clean.txt` should not start with `.`"},
      {"../x", "repo path `../x` should not start with `..`"},
      {nul, "data contained a nul byte that could not be represented as a string"},
      {"c.txt", "cannot discard conflicted file"},
      {"staged.txt", "no discardable unstaged changes for file"},
      {"x.log", "no discardable unstaged changes for file"},
      {"nested/", "cannot discard a folder that holds a git repository"},
      {"twice.txt",
       "attempt to get status of nonexistent file 'twice.txt'; class=Invalid (3); "
       "code=NotFound (-3)"},
      {"missing.txt",
       "attempt to get status of nonexistent file 'missing.txt'; class=Invalid (3); "
       "code=NotFound (-3)"},
      {":/", "repo path `:/` is not an untracked folder"},
      {"ud/../clean.txt", "repo path `ud/../clean.txt` should not contain `.` or `..`"},
      {".git/config", "repo path `.git/config` lies inside the repository's git folder"},
      {".git/", "repo path `.git/` lies inside the repository's git folder"},
  };
  EXPECT_EQ(d.failed, expected);
  EXPECT_EQ(read_file(r / "nested" / "precious.txt"), "p\n");
  EXPECT_TRUE(present(r / "nested" / ".git"));
  // ud was removed whole, while nested kept both its file and its .git.
  EXPECT_FALSE(present(r / "ud"));
  EXPECT_EQ(read_file(r / "staged.txt"), "staged\n");
}

// Restoring a submodule's folder would not move its HEAD back: refused rather than reported done.
TEST(DiscardFiles, SubmoduleIsRefused) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  init_repo(r / "sub");
  commit_files(r / "sub", {{"s.txt", "1\n"}});
  // sub is recorded in the outer repository as a submodule entry at its first commit.
  git(r, {"add", "sub"});
  git(r, {"commit", "-q", "-m", "sub"});
  // A new commit in sub moves its HEAD away from the commit the outer repository recorded.
  commit_files(r / "sub", {{"s.txt", "2\n"}});
  const std::string sub_head = git(r / "sub", {"rev-parse", "HEAD"});

  const auto d = discard(r, {"sub"});
  EXPECT_EQ(d.failed, (Failed{{"sub", "cannot discard the changes of a submodule"}}));
  // The refusal leaves the submodule's HEAD where it was.
  EXPECT_EQ(git(r / "sub", {"rev-parse", "HEAD"}), sub_head);
}

TEST(DiscardFiles, RepositoryLevelFailures) {
  TempDir dir;
  const auto missing = dir.str() + "/nowhere";
  // The repository is checked before any path, so even an empty list gives this error.
  auto r = discard_files(missing, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(display(r.error()), "path is not a git repository: " + missing);

  git(dir.path(), {"init", "-q", "--bare", "bare.git"});
  r = discard_files((dir.path() / "bare.git").string(), {"a.txt"});
  ASSERT_FALSE(r);
  // A bare repository fails as a whole, not per path.
  EXPECT_EQ(display(r.error()), "repository has no working tree");

  init_repo(dir.path() / "work");
  // An empty list on a valid repository gives an empty result.
  EXPECT_EQ(discard(dir.path() / "work", {}), DiscardResult{});
}

// Every entry of the work tree (outside .git), folders with a trailing "/", files with their bytes
// and links with their target.
std::map<std::string, std::string> entries(const fs::path& repo) {
  // Starts from work_tree's files and adds each real folder with a trailing "/" and an empty
  // value, which operator[] creates. is_symlink is checked first, so links to folders keep
  // work_tree's "-> target" entry and are not taken for folders.
  auto files = work_tree(repo);
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::end(it); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_symlink() && it->is_directory())
      files[fs::relative(it->path(), repo).string() + "/"];
  }
  return files;
}

// An untracked folder entry goes as git clean -d without -x takes it: its untracked files and
// the folders they leave empty; ignored files stay with their folders, links go unfollowed, and
// nothing outside it changes.
TEST(DiscardFiles, UntrackedFolderGoesAsGitCleanTakesIt) {
  // Two identical trees are built. ours is cleaned through discard_files and theirs through git
  // clean, and the two must end up the same.
  TempDir ours, theirs, outside;
  write_file(outside.path() / "keep.txt", "k\n");
  for (const auto* dir : {&ours, &theirs}) {
    const auto& r = dir->path();
    init_repo(r);
    // *.log and build/ are ignored, so those files must survive as they would under git clean
    // without -x.
    commit_files(r, {{".gitignore", "*.log\nbuild/\n"}, {"scratch.txt", "tracked\n"}});
    write_file(r / "scratch" / "a.txt", "a\n");
    write_file(r / "scratch" / "sub" / "b.txt", "b\n");
    fs::create_directories(r / "scratch" / "sub" / "empty");
    write_file(r / "scratch" / "keep.log", "ignored\n");
    write_file(r / "scratch" / "build" / "out.o", "ignored folder\n");
    // deep holds one ignored file and one untracked file. y.txt goes, while x.log, and with it
    // deep, stays.
    write_file(r / "scratch" / "deep" / "x.log", "ignored, in a folder that is not\n");
    write_file(r / "scratch" / "deep" / "y.txt", "y\n");
    // The link inside scratch must be deleted as a link, and the outside keep.txt must stay.
    fs::create_directory_symlink(outside.path(), r / "scratch" / "out");
    write_file(r / "scratch-2" / "c.txt", "another untracked folder\n");
    write_file(r / "untracked.txt", "u\n");
  }
  const auto d = discard(ours.path(), {"scratch/"});
  EXPECT_EQ(d.discarded, Paths{"scratch/"});
  EXPECT_EQ(d.failed, Failed{});
  // -d removes untracked folders. Without -x, ignored files are kept.
  git(theirs.path(), {"clean", "-q", "-d", "-f", "--", "scratch/"});
  EXPECT_EQ(entries(ours.path()), entries(theirs.path()));
  EXPECT_TRUE(present(ours.path() / "scratch" / "deep" / "x.log"));
  // sub held only untracked files and an empty folder, so it goes completely.
  EXPECT_FALSE(present(ours.path() / "scratch" / "sub"));
  EXPECT_EQ(read_file(outside.path() / "keep.txt"), "k\n");

  // A folder the index holds files in is no untracked folder.
  write_file(ours.path() / "t" / "new.txt", "n\n");
  // t holds a staged file, so it is not an untracked folder and its file stays.
  git(ours.path(), {"add", "t"});
  const auto again = discard(ours.path(), {"t/"});
  EXPECT_EQ(again.failed, (Failed{{"t/", "repo path `t/` is not an untracked folder"}}));
  EXPECT_TRUE(present(ours.path() / "t" / "new.txt"));
}

// A tracked file whose place an empty folder took is restored; a folder that holds anything
// stays, and the path fails saying why.
TEST(DiscardFiles, FolderInPlaceOfADeletedFile) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"empty.txt", "e\n"}, {"full.txt", "f\n"}, {"deeper.txt", "d\n"}});
  for (const char* name : {"empty.txt", "full.txt", "deeper.txt"}) fs::remove(r / name);
  // empty.txt becomes an empty folder, full.txt a folder with a file, and deeper.txt a folder
  // holding only an empty folder.
  fs::create_directory(r / "empty.txt");
  write_file(r / "full.txt" / "inside", "the user's\n");
  fs::create_directories(r / "deeper.txt" / "only-a-folder");
  // Only the empty folder is replaced. A folder that holds even just an empty folder counts as not
  // empty.
  const auto d = discard(r, {"empty.txt", "full.txt", "deeper.txt"});
  EXPECT_EQ(d.discarded, Paths{"empty.txt"});
  EXPECT_EQ(d.failed, (Failed{{"full.txt",
                               "cannot restore `full.txt`: a folder that is not empty stands in "
                               "its place"},
                              {"deeper.txt",
                               "cannot restore `deeper.txt`: a folder that is not empty "
                               "stands in its place"}}));
  EXPECT_EQ(read_file(r / "empty.txt"), "e\n");
  EXPECT_EQ(read_file(r / "full.txt" / "inside"), "the user's\n");
  EXPECT_TRUE(fs::is_directory(r / "deeper.txt" / "only-a-folder"));
}

// The removal on its own: libgit2 reports a folder as exactly untracked almost only when it holds
// a repository, so these trees are built directly.
TEST(RemoveUntracked, NeverFollowsLinksNorEntersRepositories) {
  TempDir outside;
  write_file(outside.path() / "keep.txt", "k\n");
  const struct {
    const char* name;
    std::vector<std::string> files;                   // below the work tree
    std::vector<std::pair<std::string, bool>> links;  // name, to the outside folder (or nowhere)
    std::string path;
    std::string error;  // empty: removed
    std::vector<std::string> left;
  } cases[] = {
      {"folder with a link to another folder",
       {"ud/a.txt", "ud/sub/b.txt"},
       {{"ud/sub/out", true}},
       "ud/",
       "",
       {}},
      {"link given as a folder entry", {}, {{"link", true}}, "link/", "", {}},
      {"dangling link", {}, {{"gone", false}}, "gone", "", {}},
      {"already gone", {}, {}, "missing.txt", "", {}},
      {"repository deep inside",
       {"ud/a.txt", "ud/x/y/.git/HEAD"},
       {},
       "ud/",
       "cannot discard a folder that holds a git repository",
       {"ud/a.txt", "ud/x/y/.git/HEAD"}},
      {"path through a linked folder",
       {},
       {{"linkdir", true}},
       "linkdir/keep.txt",
       "Not a directory (os error 20)",
       {}},
      {"dot-dot inside the path",
       {"a/b.txt", "c.txt"},
       {},
       "a/../c.txt",
       "repo path `a/../c.txt` is not a plain relative path",
       {"a/b.txt", "c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    // work is never made a repository: remove_untracked works on plain paths.
    for (const auto& f : c.files) write_file(work.path() / f, "x\n");
    for (const auto& [name, outward] : c.links) {
      fs::create_directories((work.path() / name).parent_path());
      // Outward links point at the shared outside folder; the others point at a path that does not
      // exist.
      fs::create_symlink(outward ? outside.path() : fs::path("/nonexistent/x"), work.path() / name);
    }
    // The work tree is passed with a trailing "/", and c.path is relative to it.
    auto r = remove_untracked(work.str() + "/", c.path);
    // Success means the entry is gone. A path that was already absent also succeeds, as the
    // "already gone" case shows.
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << (r ? "" : display(r.error()));
      EXPECT_FALSE(present(work.path() / c.path));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(display(r.error()), c.error);
    }
    // Files listed in left survive. For example, a refused folder keeps all its content.
    for (const auto& f : c.left) EXPECT_TRUE(present(work.path() / f)) << f;
    // The outside folder is checked after every case, so no case may delete anything through a
    // link.
    EXPECT_EQ(read_file(outside.path() / "keep.txt"), "k\n");
  }
}

}  // namespace
}  // namespace brisenvolt::repo
