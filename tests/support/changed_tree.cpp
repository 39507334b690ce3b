/*
 * Builds a repository in which each change list holds a known set of entries, with the fixture
 * helpers init_repo, commit_files, git and write_file. The steps depend on their order: a file is
 * staged and then changed again, .gitignore is widened only after the commit, and renames are made
 * either through git or behind its back.
 */
#include "changed_tree.hpp"

#include <sys/stat.h>

#include "fixture.hpp"

namespace brisenvolt::testing {
namespace fs = std::filesystem;

void make_changed_tree(const fs::path& dir) {
  init_repo(dir);
  // ignored.log comes before the rules that would keep git add from taking it.
  commit_files(dir, {{"mod.txt", "one\ntwo\n"},
                     {"staged.txt", "one\n"},
                     {"gone.txt", "a\nb\nc\n"},
                     {"old.txt", "moved\nlines\n"},
                     {"wt_old.txt", "work tree rename\n"},
                     {"again.txt", "a\n"},
                     {"mode.sh", "echo\n"},
                     {"ignored.log", "tracked though ignored\n"},
                     {".gitignore", "*.log\n"}});
  // Staging adds "three", 1:0 staged. The later write adds "zero" in the work tree only, 1:0
  // unstaged.
  write_file(dir / "mod.txt", "one\ntwo\nthree\n");
  git(dir, {"add", "mod.txt"});
  write_file(dir / "mod.txt", "zero\none\ntwo\nthree\n");
  write_file(dir / "staged.txt", "one\ntwo\n");
  git(dir, {"add", "staged.txt"});
  write_file(dir / "new.txt", "n1\nn2\n");
  git(dir, {"add", "new.txt"});
  // The build/ rule is staged, so build/out.o written below is ignored. ignored.log was committed
  // earlier and stays tracked.
  write_file(dir / ".gitignore", "*.log\nbuild/\n");
  git(dir, {"add", ".gitignore"});
  // git mv stages a delete of the old name and an add of the new one.
  git(dir, {"mv", "old.txt", "renamed.txt"});
  git(dir, {"mv", "again.txt", "again-new.txt"});
  // Recreating the old name after git mv leaves it untracked.
  write_file(dir / "again.txt", "made again\n");
  // A plain rename leaves the index alone: git sees wt_old.txt deleted, unstaged, and wt_new.txt
  // untracked.
  fs::rename(dir / "wt_old.txt", dir / "wt_new.txt");
  fs::remove(dir / "gone.txt");
  ::chmod((dir / "mode.sh").c_str(), 0755);
  write_file(dir / "untracked.txt", "u\n");
  // ud/ holds one untracked file and one that *.log ignores, so the folder itself is listed as
  // untracked.
  write_file(dir / "ud" / "inner.txt", "i\n");
  write_file(dir / "ud" / "skip.log", "ignored\n");
  write_file(dir / "top.log", "ignored\n");
  write_file(dir / "build" / "out.o", "x");
}

}  // namespace brisenvolt::testing
