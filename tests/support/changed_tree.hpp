#pragma once
// A work tree with every kind of change side by side, as a day of work leaves it.

#include <filesystem>

namespace brisenvolt::testing {

// Makes a repository in dir (created when missing) with one commit on main, then changes it so
// that each change list holds these, with their added:deleted line counts:
//   staged     .gitignore 1:0, again-new.txt added 1:0, again.txt deleted 0:1, mod.txt 1:0,
//              new.txt added 2:0, old.txt deleted 0:2, renamed.txt added 2:0 (git mv),
//              staged.txt 1:0
//   unstaged   gone.txt deleted 0:3, mod.txt 1:0 (staged and changed again), mode.sh (its mode
//              alone), wt_old.txt deleted 0:1 (renamed in the work tree only)
//   untracked  again.txt (made again after git mv), ud/ (a folder, an ignored file inside too),
//              untracked.txt, wt_new.txt
//   ignored    top.log, build/out.o; ignored.log matches the rules but is tracked and unchanged
void make_changed_tree(const std::filesystem::path& dir);

}  // namespace brisenvolt::testing
