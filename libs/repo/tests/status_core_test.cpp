/*
 * Tests the status core against git's porcelain output and libgit2's status walk, on states each
 * built by hand in a fresh repository. Each Case carries a name, a function that builds the state
 * after `init_repo`, and optionally the reason the core must refuse it. `expect_case` either
 * checks that refusal reason or requires `core_matches` over the core's list, libgit2's walk and
 * git's porcelain. Where libgit2's list equals git's, it also compares the JSON of
 * `read_repo_diff` run through the core and through libgit2. The last tests check the core's
 * counters on a clean tree, one answer across chunk and pool sizes, and cores running inside tasks
 * of a shared pool.
 */
#include "status_core.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "git.hpp"
#include "status_lists.hpp"
#include "status_read.hpp"
#include "status_walk.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::git;  // the engine has a namespace of that name
using testing::core_matches;
using testing::git_porcelain;

// Options that turn the core off, so `walk_status` and `read_repo_diff` take libgit2's path; the
// results serve as the reference the core is compared with.
const WalkOptions kLibgit2{.core = false};

// Every file dated long ago, and the index written again, so that no entry is racily clean.
void settle(const fs::path& r) {
  // Dating the files back changes their mtimes, so the refresh must come after it to record the
  // new stat data and write an index newer than every file.
  date_back(r);
  git(r, {"update-index", "--really-refresh", "-q"});
}

// A small tree, committed and settled.
void base_tree(const fs::path& r) {
  // Six files in four folders (the root, d, d/e and f) plus one link: seven index entries, the
  // counts that ACleanTreeNeedsNoHashNoHandleAndNoTree expects.
  write_file(r / "a.txt", "one\ntwo\n");
  write_file(r / "b.txt", "bee\n");
  write_file(r / "d/x.txt", "x\n");
  write_file(r / "d/y.txt", "y\n");
  write_file(r / "d/e/z.txt", "z\n");
  write_file(r / "f/g.txt", "g\n");
  // A relative target, so the link resolves inside the tree and is committed as a link entry.
  fs::create_symlink("a.txt", r / "link");
  git(r, {"add", "-A"});
  git(r, {"commit", "-q", "-m", "base"});
  // Settling after the commit leaves every entry stat-clean, so only what a case changes
  // afterwards can show up in the lists.
  settle(r);
}

// One hand-made state: its name goes to SCOPED_TRACE, and `make` builds the state in an already
// initialized, empty repository.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;
  // The core refuses the state with this reason; otherwise it gives git's list.
  std::optional<CoreRefusal::Reason> refused = std::nullopt;
};

// Serializes a diff with the engine's JSON writer, so two diffs compare as strings and a mismatch
// prints both in full.
std::string json_of(const RepoDiff& diff) {
  json::Writer out;
  write_repo_diff(out, diff);
  return out.take();
}

// Builds one case in its own temporary folder and checks the core's answer or refusal for it.
void expect_case(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  const fs::path& r = dir.path();
  init_repo(r);
  // `make` starts from an empty repository, so cases that need attributes committed write
  // .gitattributes before calling `base_tree`.
  c.make(r);
  auto repo = git::open_repo(dir.str());
  ASSERT_TRUE(repo);
  auto core = core_status(repo->get());
  // For an expected refusal only the reason is checked; no list is compared.
  if (c.refused) {
    ASSERT_FALSE(core) << "the core answered";
    EXPECT_EQ(core.error().reason, *c.refused) << core.error().detail;
    return;
  }
  // ASSERT, not EXPECT: the lines below dereference the core's list.
  ASSERT_TRUE(core) << core.error().detail;
  auto walked = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, kLibgit2);
  ASSERT_TRUE(walked);
  const auto from_git = git_porcelain(r);
  // `core_matches` is given all three lists, so it can weigh the core against git and against
  // libgit2 together.
  EXPECT_TRUE(core_matches(*core, *walked, from_git));
  // The records printed from the core's list on the pool are those of the whole-tree diffs.
  if (testing::porcelain(*walked) == from_git) {
    WalkStats stats;
    // Default options take the core's path; `stats.core` tells whether the core answered or was
    // refused, with `stats.refused` printed on failure.
    auto by_core = read_repo_diff(dir.str(), {.stats = &stats});
    auto by_libgit2 = read_repo_diff(dir.str(), kLibgit2);
    ASSERT_TRUE(by_core && by_libgit2);
    EXPECT_TRUE(stats.core) << stats.refused;
    EXPECT_EQ(json_of(*by_core), json_of(*by_libgit2)) << "the change lists' records";
  }
}

// States where libgit2's list may or may not match git's; each must give git's list, except the
// untracked link to a folder, which must be refused.
TEST(StatusCore, GivesGitsListOnStatesWhereLibgit2DiffersOrNot) {
  const Case cases[] = {
      {"a clean tree", [](const fs::path& r) { base_tree(r); }},
      {"a modified, a deleted, a staged and an untracked file",
       [](const fs::path& r) {
         base_tree(r);
         write_file(r / "a.txt", "changed\n");
         fs::remove(r / "b.txt");
         write_file(r / "d/x.txt", "staged\n");
         git(r, {"add", "d/x.txt"});
         write_file(r / "d/x.txt", "staged and changed again\n");
         write_file(r / "new.txt", "n\n");
         write_file(r / "u/v/w.txt", "w\n");
       }},
      {"a folder where the index has a file: its contents are not listed",
       [](const fs::path& r) {
         base_tree(r);
         fs::remove(r / "b.txt");
         // b.txt becomes a folder holding a file; the index still has b.txt as a file.
         write_file(r / "b.txt" / "inner", "i\n");
       }},
      {"a file where the index has a folder",
       [](const fs::path& r) {
         base_tree(r);
         fs::remove_all(r / "d");
         write_file(r / "d", "now a file\n");
       }},
      {"a link where the index has a folder: the entries below are deleted",
       [](const fs::path& r) {
         base_tree(r);
         fs::remove_all(r / "d");
         // The link takes the path of a committed folder, so every entry under d must read as
         // deleted, not as present under a link.
         fs::create_symlink("a.txt", r / "d");
       }},
      {"an untracked link to a folder, which libgit2's ignore rules take for a folder",
       [](const fs::path& r) {
         base_tree(r);
         fs::rename(r / "d", r / "elsewhere");
         // d now resolves, through a link, to a folder of the same contents; libgit2's ignore
         // rules read it as that folder, hence the refusal.
         fs::create_symlink("elsewhere", r / "d");
       },
       CoreRefusal::Reason::WorkTree},
      {"an untracked folder holding only another repository's git folder",
       [](const fs::path& r) {
         base_tree(r);
         init_repo(r / "only");
       }},
      {"an untracked folder with a repository further down, all else ignored",
       [](const fs::path& r) {
         base_tree(r);
         write_file(r / ".gitignore", "*.log\n");
         write_file(r / "nest/a.log", "ignored\n");
         init_repo(r / "nest/inner");
       }},
      {"an untracked folder whose .git file names another repository",
       [](const fs::path& r) {
         base_tree(r);
         init_repo(r / "store");
         git(r, {"-C", (r / "store").string(), "commit", "-q", "--allow-empty", "-m", "x"});
         fs::create_directories(r / "scratch");
         // A .git file, not a folder, pointing at another repository's git folder by a relative
         // path.
         write_file(r / "scratch/.git", "gitdir: ../store/.git\n");
       }},
      {"folders named .git in another letter case are listed, as git lists them",
       [](const fs::path& r) {
         base_tree(r);
         // Names that differ from .git only in letter case must be walked as ordinary untracked
         // folders.
         write_file(r / ".GIT/x", "x\n");
         write_file(r / "d/.Git/y", "y\n");
         write_file(r / "n/.gIt/z", "z\n");
       }},
      {"untracked folders that are empty or hold only ignored files are not listed",
       [](const fs::path& r) {
         base_tree(r);
         // empty/inner and logs hold nothing listable; mixed has an ignored file beside a
         // tracked-worthy one deeper down, so mixed is listed and the others are not.
         write_file(r / ".gitignore", "*.log\nbuild/\n");
         fs::create_directories(r / "empty/inner");
         write_file(r / "logs/a.log", "x\n");
         write_file(r / "build/out.bin", "x\n");
         write_file(r / "d/skipped.log", "x\n");
         write_file(r / "mixed/a.log", "x\n");
         write_file(r / "mixed/deep/keep.txt", "x\n");
       }},
      {"ignore rules of a nested .gitignore",
       [](const fs::path& r) {
         base_tree(r);
         // A negated pattern: keep.tmp is untracked while a.tmp, and b.tmp one folder deeper, are
         // ignored.
         write_file(r / "d/.gitignore", "*.tmp\n!keep.tmp\n");
         write_file(r / "d/a.tmp", "x\n");
         write_file(r / "d/keep.tmp", "x\n");
         write_file(r / "d/e/b.tmp", "x\n");
       }},
      {"skip-worktree set by hand: neither modified nor deleted",
       [](const fs::path& r) {
         base_tree(r);
         git(r, {"update-index", "--skip-worktree", "a.txt", "d/x.txt"});
         write_file(r / "a.txt", "changed\n");
         fs::remove(r / "d/x.txt");
       }},
      {"a sparse checkout: absent files are not deleted, a present one counts",
       [](const fs::path& r) {
         base_tree(r);
         // After narrowing to f, files under d are absent by design; rewriting d/x.txt with new
         // content and d/y.txt with its old content shows which present files count.
         git(r, {"sparse-checkout", "set", "f"});
         write_file(r / "d/x.txt", "brought back and changed\n");
         write_file(r / "d/y.txt", "y\n");
       }},
      {"assume-unchanged entries are not looked at",
       [](const fs::path& r) {
         base_tree(r);
         // With the bit set, the core must not stat these files, so even the deletion of b.txt
         // goes unreported.
         git(r, {"update-index", "--assume-unchanged", "a.txt", "b.txt"});
         write_file(r / "a.txt", "changed\n");
         fs::remove(r / "b.txt");
       }},
      {"intent-to-add: present, empty, missing, and over HEAD's file",
       [](const fs::path& r) {
         base_tree(r);
         write_file(r / "ita.txt", "new\n");
         write_file(r / "empty.txt", "");
         write_file(r / "gone.txt", "gone\n");
         // Three intent-to-add entries: one with content, one empty, and one whose file is then
         // removed.
         git(r, {"add", "-N", "ita.txt", "empty.txt", "gone.txt"});
         fs::remove(r / "gone.txt");
         git(r, {"rm", "-q", "--cached", "b.txt"});
         // b.txt is dropped from the index and re-added as intent-to-add, so the entry sits over a
         // path HEAD still has.
         git(r, {"add", "-N", "b.txt"});
       }},
      {"an execute bit set, core.filemode on",
       [](const fs::path& r) {
         base_tree(r);
         // Only the mode changes; the content and size stay as committed.
         fs::permissions(r / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
       }},
      {"an execute bit set, core.filemode off",
       [](const fs::path& r) {
         base_tree(r);
         // With core.filemode off the changed bit must not count; tool is a new executable that is
         // simply untracked.
         git(r, {"config", "core.filemode", "false"});
         fs::permissions(r / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
         write_file(r / "tool", "#!/bin/sh\n");
         fs::permissions(r / "tool", fs::perms::owner_exec, fs::perm_options::add);
       }},
      {"a link retargeted, with a target of the same length and of another",
       [](const fs::path& r) {
         base_tree(r);
         fs::create_symlink("b.txt", r / "link2");
         git(r, {"add", "link2"});
         git(r, {"commit", "-q", "-m", "link2"});
         settle(r);
         fs::remove(r / "link");
         // "x.txt" has as many bytes as "a.txt", so the link's size in the stat data is unchanged
         // and only its target differs.
         fs::create_symlink("x.txt", r / "link");  // same length
         fs::remove(r / "link2");
         fs::create_symlink("d/y.txt", r / "link2");
       }},
      {"a file turned into a link and a link into a file",
       [](const fs::path& r) {
         base_tree(r);
         fs::remove(r / "a.txt");
         // A file and a link swap kinds; "a.txt" as file content equals the old link target, so
         // only the type tells them apart.
         fs::create_symlink("b.txt", r / "a.txt");
         fs::remove(r / "link");
         write_file(r / "link", "a.txt");
       }},
      {"a same-size rewrite within the index's second",
       [](const fs::path& r) {
         base_tree(r);
         // "ONE\ntwo\n" and "one\nTWO\n" are both 8 bytes and are written within the second the
         // index records, so size and mtime can match the staged entry and only the content shows
         // the change.
         write_file(r / "a.txt", "ONE\ntwo\n");
         git(r, {"add", "a.txt"});
         write_file(r / "a.txt", "one\nTWO\n");
       }},
      {"a size change under eol=lf that the filter undoes",
       [](const fs::path& r) {
         write_file(r / ".gitattributes", "*.txt text eol=lf\n");
         base_tree(r);
         // CRLF raises a.txt from 8 to 10 bytes, yet eol=lf converts it back to the committed
         // content.
         write_file(r / "a.txt", "one\r\ntwo\r\n");
         write_file(r / "b.txt", "bee\r\n");
         // b.txt grows from 4 to 5 bytes but is dated about 28 hours back (100000 s), so it is not
         // racy; only its size differs, and the filter then undoes that.
         set_mtime(r / "b.txt", std::time(nullptr) - 100000);
       }},
      {"a binary attribute",
       [](const fs::path& r) {
         write_file(r / ".gitattributes", "*.bin binary\n");
         // The length is given explicitly because the content starts with a NUL byte.
         write_file(r / "data.bin", std::string("\0\1\2\r\n", 5));
         base_tree(r);
         // One byte changes and the size stays 5, so stat data alone cannot show the change.
         write_file(r / "data.bin", std::string("\0\1\3\r\n", 5));
       }},
      {"no commit yet",
       [](const fs::path& r) {
         // No commit yet: HEAD is unborn, a.txt and d/b.txt are staged as new, and c.txt stays
         // untracked.
         write_file(r / "a.txt", "a\n");
         write_file(r / "d/b.txt", "b\n");
         git(r, {"add", "-A"});
         write_file(r / "c.txt", "c\n");
       }},
      {"stat data dropped by read-tree: the content decides",
       [](const fs::path& r) {
         base_tree(r);
         // read-tree replaces the index from HEAD without stat data, so every entry must be judged
         // by its content; rewriting b.txt with equal content must leave it unchanged.
         git(r, {"read-tree", "HEAD"});
         write_file(r / "b.txt", "bee\n");
       }},
      {"index version 4 with a staged change",
       [](const fs::path& r) {
         base_tree(r);
         // Version 4 compresses paths in the index; the staged z.txt and the untracked new.txt sit
         // in the same folder.
         git(r, {"update-index", "--index-version", "4"});
         write_file(r / "d/e/z.txt", "zz\n");
         git(r, {"add", "d/e/z.txt"});
         write_file(r / "d/e/new.txt", "n\n");
       }},
      {"a cache-tree left naming HEAD's folder with nothing below it in the index: git skips it",
       [](const fs::path& r) {
         // Only f/g.txt is committed, with no base tree and no settle, and the folder is removed
         // from the work tree before `write_stale_cache_tree` runs.
         write_file(r / "f/g.txt", "g\n");
         git(r, {"add", "-A"});
         git(r, {"commit", "-q", "-m", "base"});
         fs::remove_all(r / "f");
         write_stale_cache_tree(r);
       }},
      {"staged changes after write-tree, folders beside them unchanged",
       [](const fs::path& r) {
         base_tree(r);
         write_file(r / "d/e/z.txt", "zz\n");
         git(r, {"add", "d/e/z.txt"});
         // write-tree records a cache-tree with z.txt staged; the removal and move after it change
         // the index again, so the core meets a cache-tree written before later index changes.
         git(r, {"write-tree"});
         git(r, {"rm", "-q", "--cached", "f/g.txt"});
         git(r, {"mv", "b.txt", "d/b.txt"});
       }},
  };
  // Each case runs in its own temporary repository, so cases do not affect one another.
  for (const Case& c : cases) expect_case(c);
}

// A committed submodule "sub", cloned from a repository that is gone since, checked out and
// settled.
void with_submodule(const fs::path& r) {
  // The submodule's source is made inside the work tree, then removed once the submodule is added
  // and committed.
  base_tree(r);
  const fs::path source = r / "subsrc";
  init_repo(source);
  commit_files(source, {{"inner.txt", "inner\n"}, {"more.txt", "more\n"}});
  // git refuses to clone a submodule over a local path unless protocol.file.allow permits it.
  git(r, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
  // With the source gone, the submodule's state can come only from its own checkout.
  fs::remove_all(source);
  git(r, {"commit", "-q", "-m", "submodule"});
  settle(r);
  // The submodule is settled too, so racy entries in its own index cannot make it read as dirty.
  settle(r / "sub");
}

void set_ignore(const fs::path& r, const char* how) {
  // Runs in r, so -f names the .gitmodules at the root; committing with -am keeps that file from
  // showing as modified itself.
  git(r, {"config", "-f", ".gitmodules", "submodule.sub.ignore", how});
  git(r, {"commit", "-q", "-am", std::string("ignore ") + how});
}

// Submodules and repositories added as gitlinks: each submodule's state as git reads it, under
// each of its ignore settings, beside the untracked folders of other repositories that git lists.
TEST(StatusCore, GivesGitsListOfSubmodules) {
  // Helpers for the three kinds of submodule change: a tracked file edited, an untracked file
  // added, and a new commit inside that moves the submodule away from the recorded commit.
  const auto changed_inside = [](const fs::path& r) { write_file(r / "sub/inner.txt", "edited\n"); };
  const auto untracked_inside = [](const fs::path& r) { write_file(r / "sub/loose.txt", "l\n"); };
  const auto new_commit = [](const fs::path& r) {
    commit_files(r / "sub", {{"inner.txt", "committed inside\n"}});
  };
  const Case cases[] = {
      {"a clean submodule", with_submodule},
      {"a file changed inside",
       [&](const fs::path& r) {
         with_submodule(r);
         changed_inside(r);
       }},
      {"a change staged inside",
       [&](const fs::path& r) {
         with_submodule(r);
         changed_inside(r);
         git(r / "sub", {"add", "inner.txt"});
       }},
      {"an untracked file inside",
       [&](const fs::path& r) {
         with_submodule(r);
         untracked_inside(r);
       }},
      {"another commit checked out inside",
       [&](const fs::path& r) {
         with_submodule(r);
         new_commit(r);
       }},
      {"another commit, staged in the outer repository",
       [&](const fs::path& r) {
         with_submodule(r);
         new_commit(r);
         // Stages the submodule's new commit in the outer index, so the change is staged rather
         // than only in the work tree.
         git(r, {"add", "sub"});
       }},
      {"ignore=untracked: an untracked file inside is not a change",
       [&](const fs::path& r) {
         with_submodule(r);
         set_ignore(r, "untracked");
         untracked_inside(r);
       }},
      {"ignore=untracked: a changed file still is",
       [&](const fs::path& r) {
         with_submodule(r);
         set_ignore(r, "untracked");
         changed_inside(r);
       }},
      {"ignore=dirty: only another commit counts",
       [&](const fs::path& r) {
         with_submodule(r);
         set_ignore(r, "dirty");
         changed_inside(r);
         untracked_inside(r);
         // An untracked file in the outer repository whose name begins with the submodule's path;
         // it must be listed while the dirty submodule is not.
         write_file(r / "sub-was-dirty.txt", "n\n");
       }},
      {"ignore=dirty with another commit",
       [&](const fs::path& r) {
         with_submodule(r);
         set_ignore(r, "dirty");
         new_commit(r);
       }},
      {"ignore=all: nothing counts",
       [&](const fs::path& r) {
         with_submodule(r);
         set_ignore(r, "all");
         new_commit(r);
         untracked_inside(r);
       }},
      {"diff.ignoreSubmodules=dirty in the configuration",
       [&](const fs::path& r) {
         with_submodule(r);
         // The same ignore rule, this time from the repository's configuration rather than from
         // .gitmodules.
         git(r, {"config", "diff.ignoreSubmodules", "dirty"});
         changed_inside(r);
       }},
      {"the submodule's folder removed",
       [](const fs::path& r) {
         with_submodule(r);
         fs::remove_all(r / "sub");
       }},
      {"the submodule not checked out: an empty folder",
       [](const fs::path& r) {
         with_submodule(r);
         fs::remove_all(r / "sub");
         // An empty folder at the submodule's path, as a submodule that was never checked out
         // leaves it.
         fs::create_directory(r / "sub");
       }},
      {"a file where the submodule was",
       [](const fs::path& r) {
         with_submodule(r);
         fs::remove_all(r / "sub");
         write_file(r / "sub", "a file now\n");
       }},
      {"the submodule removed from the index",
       [](const fs::path& r) {
         with_submodule(r);
         // The gitlink is deleted from the index while its checkout stays in place as another
         // repository.
         git(r, {"rm", "-q", "--cached", "sub"});
       }},
      {"a repository added as a gitlink, with no .gitmodules, changed inside",
       [](const fs::path& r) {
         base_tree(r);
         init_repo(r / "tool");
         commit_files(r / "tool", {{"t.txt", "t\n"}});
         git(r, {"add", "tool"});
         git(r, {"commit", "-q", "-m", "tool"});
         // A gitlink with no .gitmodules entry; its file is changed after the commit.
         write_file(r / "tool/t.txt", "changed\n");
       }},
      {"an untracked folder that holds only another repository, beside a submodule",
       [](const fs::path& r) {
         with_submodule(r);
         // An untracked folder holding a committed repository, beside the real submodule.
         init_repo(r / "scratch/other");
         commit_files(r / "scratch/other", {{"o.txt", "o\n"}});
       }},
      {"a gitlink below a folder, and a file whose name begins with its path",
       [](const fs::path& r) {
         base_tree(r);
         init_repo(r / "d/mod");
         commit_files(r / "d/mod", {{"m.txt", "m\n"}});
         write_file(r / "d/mod.txt", "beside\n");
         git(r, {"add", "d"});
         git(r, {"commit", "-q", "-m", "nested"});
         settle(r);
         // d/mod.txt begins with the gitlink's path d/mod; after settling, a new commit inside
         // d/mod must report the gitlink alone and leave the file beside it clean.
         commit_files(r / "d/mod", {{"m.txt", "again\n"}});
       }},
  };
  for (const Case& c : cases) expect_case(c);
}

// Modified files whose records are printed from the two contents where nothing can change how
// the files read, and by the diff wherever something might: each record is the whole-tree diff's.
TEST(StatusCore, RecordsOfModifiedFilesAreTheDiffsWhereverTheyArePrinted) {
  // `before` runs ahead of `base_tree`, so its files are committed and settled with the base tree;
  // `change` runs after it, so each case starts from a clean, settled tree.
  const auto modified = [](std::function<void(const fs::path&)> before,
                           std::function<void(const fs::path&)> change) {
    return [before, change](const fs::path& r) {
      before(r);
      base_tree(r);
      change(r);
    };
  };
  const auto nothing = [](const fs::path&) {};
  std::string big;
  // 70000 lines of "line N\n" make 758,890 bytes: 6 bytes of fixed text per line plus 338,890
  // digits.
  for (int i = 0; i < 70000; ++i) big += "line " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"lines added, removed and changed in several hunks",
       modified([](const fs::path& r) {
         std::string text;
         for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
         write_file(r / "long.txt", text);
       }, [](const fs::path& r) {
         std::string text = "new first\n";
         for (int i = 0; i < 60; ++i) {
           if (i != 20 && i != 45) text += "line " + std::to_string(i) + (i == 50 ? "!\n" : "\n");
         }
         write_file(r / "long.txt", text);
       })},
      {"the last line loses and gains its newline",
       modified([](const fs::path& r) { write_file(r / "n1.txt", "a\nb"); },
                [](const fs::path& r) {
                  write_file(r / "n1.txt", "a\nb\n");
                  write_file(r / "a.txt", "one\ntwo");
                })},
      {"emptied, and filled from empty",
       modified([](const fs::path& r) { write_file(r / "empty.txt", ""); },
                [](const fs::path& r) {
                  write_file(r / "empty.txt", "now text\n");
                  write_file(r / "b.txt", "");
                })},
      {"carriage returns with no conversion configured",
       modified(nothing, [](const fs::path& r) { write_file(r / "a.txt", "one\r\ntwo\r\n"); })},
      {"a side that is binary",
       modified([](const fs::path& r) { write_file(r / "bin.dat", std::string("x\0y\n", 4)); },
                [](const fs::path& r) {
                  // The NUL byte makes a.txt binary on the new side, while bin.dat goes the other
                  // way, from binary to text.
                  write_file(r / "a.txt", std::string("one\0two\n", 8));
                  write_file(r / "bin.dat", "text now\n");
                })},
      {"an executable, and a file whose execute bit changed with its content",
       modified([](const fs::path& r) {
         write_file(r / "run.sh", "echo hi\n");
         fs::permissions(r / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
       }, [](const fs::path& r) {
         write_file(r / "run.sh", "echo bye\n");
         write_file(r / "b.txt", "bee, and run\n");
         // b.txt gains an execute bit along with new content, so its record carries both a mode
         // change and the content change.
         fs::permissions(r / "b.txt", fs::perms::owner_exec, fs::perm_options::add);
       })},
      {"names that are quoted in a patch",
       modified([](const fs::path& r) {
         // A tab, a double quote, a non-ASCII name and a backslash: each name must be quoted in a
         // patch header.
         write_file(r / "tab\there.txt", "t\n");
         write_file(r / "quote\"d.txt", "q\n");
         write_file(r / "caf\xc3\xa9.txt", "c\n");
         write_file(r / "back\\slash.txt", "s\n");
       }, [](const fs::path& r) {
         write_file(r / "tab\there.txt", "tt\n");
         write_file(r / "quote\"d.txt", "qq\n");
         write_file(r / "caf\xc3\xa9.txt", "cc\n");
         write_file(r / "back\\slash.txt", "ss\n");
       })},
      {"a file larger than is read whole",
       modified([&](const fs::path& r) { write_file(r / "big.txt", big); },
                [&](const fs::path& r) { write_file(r / "big.txt", "first\n" + big); })},
      {"a work tree's .gitattributes the index does not hold",
       modified(nothing, [](const fs::path& r) {
         // An attributes file present only in the work tree, affecting d but not a.txt above it;
         // both records must come out as the diff prints them.
         write_file(r / "d/.gitattributes", "*.txt -diff\n");
         write_file(r / "d/x.txt", "x changed\n");
         write_file(r / "a.txt", "changed above\n");
       })},
      {"the git folder's info/attributes",
       modified(nothing, [](const fs::path& r) {
         // Attributes from the git folder, outside the work tree and the index.
         write_file(r / ".git/info/attributes", "a.txt -diff\n");
         write_file(r / "a.txt", "changed\n");
       })},
      {"line endings converted by core.autocrlf",
       modified(nothing, [](const fs::path& r) {
         // Turned on after the commit, so the CRLF file must be converted before it is compared.
         git(r, {"config", "core.autocrlf", "true"});
         write_file(r / "a.txt", "one\r\ntwo\r\nthree\r\n");
       })},
      {"prefixes as diff.mnemonicPrefix says",
       modified(nothing, [](const fs::path& r) {
         // Each of these settings changes the patch header text, not the lists, so the records
         // must follow the configuration.
         git(r, {"config", "diff.mnemonicPrefix", "true"});
         write_file(r / "a.txt", "changed\n");
       })},
      {"no prefixes, as diff.noprefix says",
       modified(nothing, [](const fs::path& r) {
         git(r, {"config", "diff.noprefix", "true"});
         write_file(r / "a.txt", "changed\n");
       })},
      {"ids abbreviated as core.abbrev says",
       modified(nothing, [](const fs::path& r) {
         git(r, {"config", "core.abbrev", "12"});
         write_file(r / "a.txt", "changed\n");
       })},
      {"a file turned into a link, and one deleted",
       modified(nothing, [](const fs::path& r) {
         fs::remove(r / "a.txt");
         fs::create_symlink("b.txt", r / "a.txt");
         fs::remove(r / "d/y.txt");
         write_file(r / "d/x.txt", "x changed\n");
       })},
      {"rewritten with the same content: listed by its stat data, then found unchanged",
       modified(nothing, [](const fs::path& r) {
         // Same content with an mtime 5 s ahead: the stat data differs, so the file is listed for
         // a check and then found unchanged; b.txt supplies a real change beside it.
         write_file(r / "a.txt", "one\ntwo\n");
         set_mtime(r / "a.txt", std::time(nullptr) + 5);
         write_file(r / "b.txt", "changed\n");
       })},
  };
  for (const Case& c : cases) expect_case(c);
}

// The states the core does not answer, each with its reason, so that the caller lists status
// with libgit2 instead.
TEST(StatusCore, RefusesWhatItCannotAnswerExactly) {
  // Each state here must be refused with the given reason, so its list is not compared.
  const Case cases[] = {
      {"a file replaced by a folder holding a repository is not the core's to answer",
       [](const fs::path& r) {
         base_tree(r);
         fs::remove(r / "b.txt");
         // A repository now stands where the index has the file b.txt.
         init_repo(r / "b.txt");
       },
       CoreRefusal::Reason::WorkTree},
      {"a conflict after a merge",
       [](const fs::path& r) {
         base_tree(r);
         git(r, {"switch", "-q", "-c", "side"});
         commit_files(r, {{"a.txt", "side\n"}});
         git(r, {"switch", "-q", "main"});
         commit_files(r, {{"a.txt", "main\n"}});
         // A conflicting merge exits with failure, so `try_git` is used and the conflict stays in
         // the index.
         try_git(r, {"merge", "-q", "side"});
       },
       CoreRefusal::Reason::Conflicts},
      {"names compared without case",
       [](const fs::path& r) {
         base_tree(r);
         // core.ignorecase on: names must be compared without case, and the core refuses.
         git(r, {"config", "core.ignorecase", "true"});
       },
       CoreRefusal::Reason::CaseInsensitive},
      {"a split index",
       [](const fs::path& r) {
         base_tree(r);
         // The index is split into a shared part and a part of its own.
         git(r, {"update-index", "--split-index"});
       },
       CoreRefusal::Reason::SplitIndex},
      {"a sparse index",
       [](const fs::path& r) {
         base_tree(r);
         // A sparse index holds folders as single entries; set then narrows the cone to f.
         git(r, {"sparse-checkout", "init", "--cone", "--sparse-index"});
         git(r, {"sparse-checkout", "set", "f"});
       },
       CoreRefusal::Reason::SparseIndex},
      {"a filter driver only git can run, on a file whose content must be read",
       [](const fs::path& r) {
         // The attribute is committed while no filter is configured.
         write_file(r / ".gitattributes", "*.big filter=lfs\n");
         write_file(r / "a.big", "content\n");
         base_tree(r);
         git(r, {"config", "filter.lfs.clean", "cat"});
         // Same size, newer: the stat data cannot settle it, so the content must go through the
         // clean filter, which only git can run.
         write_file(r / "a.big", "CONTENT\n");  // same size, newer
       },
       CoreRefusal::Reason::Content},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(StatusCore, RefusesABareRepository) {
  TempDir dir;
  git(dir.path(), {"init", "-q", "--bare", "bare.git"});
  // A bare repository has no work tree to compare, so the core must refuse with Bare.
  auto repo = git::open_repo((dir.path() / "bare.git").string());
  ASSERT_TRUE(repo);
  auto core = core_status(repo->get());
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error().reason, CoreRefusal::Reason::Bare);
}

// A clean, settled tree is answered from stat data alone: no file is hashed, no libgit2 handle is
// opened for the work tree, and HEAD's trees are not read once the cache-tree is written.
TEST(StatusCore, ACleanTreeNeedsNoHashNoHandleAndNoTree) {
  TempDir dir;
  const fs::path& r = dir.path();
  init_repo(r);
  base_tree(r);
  auto repo = git::open_repo(dir.str());
  ASSERT_TRUE(repo);
  CoreStats stats;
  auto core = core_status(repo->get(), {.stats = &stats});
  ASSERT_TRUE(core) << core.error().detail;
  EXPECT_TRUE(core->empty());
  // Seven entries: a.txt, b.txt, d/x.txt, d/y.txt, d/e/z.txt, f/g.txt and the link.
  EXPECT_EQ(stats.entries, 7u);
  EXPECT_EQ(stats.hashed, 0u);
  EXPECT_EQ(stats.handles, 0u);
  // No HEAD tree is read, and exactly one tree comparison is skipped, with the cache-tree left by
  // the commit and refresh.
  EXPECT_EQ(stats.trees_read, 0u);
  EXPECT_EQ(stats.trees_skipped, 1u);
  EXPECT_EQ(stats.folders_listed, 4u);  // the root, d, d/e and f
}

// The pass is cut into tasks of any size, on pools of any size, with one answer.
TEST(StatusCore, ChunksAndPoolSizesGiveOneAnswer) {
  TempDir dir;
  const fs::path& r = dir.path();
  init_repo(r);
  for (int i = 0; i < 40; ++i) {
    // i % 5 puts eight files in each of d0 to d4, f1 in d1, f2 in d2 and so on, so the changes
    // below land in different folders.
    write_file(r / ("d" + std::to_string(i % 5)) / ("f" + std::to_string(i)), "f\n");
  }
  git(r, {"add", "-A"});
  git(r, {"commit", "-q", "-m", "base"});
  settle(r);
  // One modified, one deleted and two untracked files: one at the root and one in a tracked
  // folder.
  write_file(r / "d1/f1", "changed\n");
  fs::remove(r / "d2/f2");
  write_file(r / "d3/new", "n\n");
  write_file(r / "top", "t\n");
  auto repo = git::open_repo(dir.str());
  ASSERT_TRUE(repo);
  // The work tree does not change inside the loops, so libgit2's list and git's are computed once
  // for all pool and chunk sizes.
  auto walked = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, kLibgit2);
  ASSERT_TRUE(walked);
  const auto expected = git_porcelain(r);
  for (const std::size_t workers : {0u, 1u, 3u}) {
    WorkPool pool(workers);
    for (const std::size_t chunk : {1u, 3u, 512u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, chunks of " + std::to_string(chunk));
      CoreStats stats;
      auto core = core_status(repo->get(), {.pool = &pool, .chunk = chunk, .stats = &stats});
      ASSERT_TRUE(core) << core.error().detail;
      EXPECT_TRUE(core_matches(*core, *walked, expected));
      if (chunk == 1) {
        // With one entry per task, the 40 tracked entries alone need 40 tasks, so more than 40
        // shows the pass really was split.
        EXPECT_GT(stats.tasks, 40u);
      }
    }
  }
}

// As a group's snapshot lists its children: each repository's core runs in a task of the same
// pool, its own work nested in it, each with its own handles.
TEST(StatusCore, RepositoriesListedFromTasksOfTheSamePool) {
  TempDir dir;
  std::vector<fs::path> repos;
  // Four repositories, each with a changed file, a new file and an ignored file in a tracked
  // folder.
  for (int i = 0; i < 4; ++i) {
    const fs::path r = dir.path() / ("r" + std::to_string(i));
    init_repo(r);
    base_tree(r);
    write_file(r / "a.txt", "changed " + std::to_string(i) + "\n");
    write_file(r / ("new" + std::to_string(i)), "n\n");
    write_file(r / ".gitignore", "*.log\n");
    write_file(r / "d/x.log", "ignored\n");
    repos.push_back(r);
  }
  WorkPool pool(3);
  // One slot per repository, each written only by its own task, so the tasks need no lock; a slot
  // stays empty if the repository fails to open, and the ASSERT below catches that.
  std::vector<std::optional<std::expected<std::vector<StatusEntry>, CoreRefusal>>> lists(
      repos.size());
  pool.run(repos.size(), [&](std::size_t, std::size_t i) {
    auto repo = git::open_repo(repos[i].string());
    // The core is given the same pool its task runs on, with chunks of 2, so its own tasks are
    // nested inside a running one.
    if (repo) lists[i] = core_status(repo->get(), {.pool = &pool, .chunk = 2});
  });
  for (std::size_t i = 0; i < repos.size(); ++i) {
    SCOPED_TRACE(repos[i].string());
    ASSERT_TRUE(lists[i] && *lists[i]);
    // The repository is opened again on the test's thread for libgit2's walk; the handles opened
    // in the tasks are not reused.
    auto repo = git::open_repo(repos[i].string());
    auto walked = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, kLibgit2);
    ASSERT_TRUE(walked);
    EXPECT_TRUE(core_matches(**lists[i], *walked, git_porcelain(repos[i])));
  }
}

}  // namespace
}  // namespace brisenvolt::repo
