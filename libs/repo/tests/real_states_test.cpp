// The engine's lists and writes against git's on the repository states that users and agents
// really have. Each write is made on one twin of the state by the engine and on another by git,
// and the two results must be the same state; where git refuses, the engine refuses too and
// changes nothing.

#include "real_states.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>

#include "brisenvolt/repo/commit.hpp"
#include "brisenvolt/repo/diff.hpp"
#include "brisenvolt/repo/discard.hpp"
#include "brisenvolt/repo/group.hpp"
#include "brisenvolt/repo/stage.hpp"
#include "git_view.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using testing::capture_state;
using testing::GitLists;
using testing::Lines;
using testing::RealState;
using testing::RepoState;
using testing::same_lines;
using testing::same_state;

// Both the engine and git commit with this one message, so that their commits can compare equal.
constexpr const char* kMessage = "a write of the test";

// The order must match the `names` array in `describe`, which is indexed by the enum's value.
enum class Op { Stage, Unstage, Discard, Commit, CommitAll };

// A single write the page can send. Commits carry no path, and `tree` indexes `RealState::trees`,
// where 0 is the first work tree.
struct Write {
  Op op;
  std::string path;      // empty for the commits
  std::size_t tree = 0;  // which of the state's work trees
};

// For example, `Write{Op::Stage, "a.txt", 1}` gives "stage 'a.txt' in work tree 1". Tree 0 and an
// empty path add nothing.
std::string describe(const Write& w) {
  const char* const names[] = {"stage", "unstage", "discard", "commit", "commit all"};
  std::string out = names[static_cast<int>(w.op)];
  if (!w.path.empty()) out += " '" + w.path + "'";
  if (w.tree != 0) out += " in work tree " + std::to_string(w.tree);
  return out;
}

// What made a write pass other than by the same result: counted and printed, so that a run shows
// how often the engine took which road.
struct Tally {
  // A `std::map`, so `print` lists the roads in the sorted order of their text.
  std::map<std::string, int> counts;
  void add(const std::string& what) { ++counts[what]; }
  void print(const std::string& title) const {
    std::cout << title << ":";
    for (const auto& [what, n] : counts) std::cout << " [" << what << ": " << n << "]";
    std::cout << "\n";
  }
};

// ---- the engine's side ----

GitLists engine_lists(const RepoDiff& d) {
  // Builds the engine's lists in git's form: a changed entry as path, tab and status; an untracked
  // or conflicted entry as the path alone. Each list is sorted so that the engine's order does not
  // matter.
  GitLists out;
  for (const auto& c : d.staged) out.staged.push_back(c.path + "\t" + c.status);
  for (const auto& c : d.unstaged) out.unstaged.push_back(c.path + "\t" + c.status);
  for (const auto& c : d.untracked) out.untracked.push_back(c.path);
  for (const auto& c : d.conflicted) out.conflicted.push_back(c.path);
  for (Lines* l : {&out.staged, &out.unstaged, &out.untracked, &out.conflicted}) {
    std::sort(l->begin(), l->end());
  }
  return out;
}

struct Outcome {
  bool ok = false;
  std::string text;  // the engine's failure text, or git's output
};

// Runs a write through the engine's call for its op and turns the result into an `Outcome`, with
// the failure text on refusal.
Outcome engine_write(const Write& w, const fs::path& tree) {
  auto done = [](const std::expected<void, EngineError>& r) {
    return r ? Outcome{true, ""} : Outcome{false, display(r.error())};
  };
  switch (w.op) {
    case Op::Stage:
      return done(stage_file(tree.string(), w.path));
    case Op::Unstage:
      return done(unstage_file(tree.string(), w.path));
    case Op::Discard: {
      auto r = discard_files(tree.string(), {w.path});
      if (!r) return {false, display(r.error())};
      // A discard can succeed as a call and still fail for its one path; that failure counts as a
      // refusal, with the path's own text.
      if (!r->failed.empty()) return {false, r->failed.front().second};
      return {true, ""};
    }
    case Op::Commit:
    case Op::CommitAll: {
      auto r = commit_changes(tree.string(), kMessage, w.op == Op::CommitAll);
      return r ? Outcome{true, ""} : Outcome{false, display(r.error())};
    }
  }
  // Reached only with an `Op` value outside the enum; it reports a refusal.
  return {};
}

// ---- git's side ----

std::string literal(const std::string& path) { return ":(literal)" + path; }

// Compares whole lines, so a staged or unstaged entry matches only as path, tab and status.
bool listed(const Lines& lines, const std::string& path) {
  return std::find(lines.begin(), lines.end(), path) != lines.end();
}

// The same write by git. leave_out names nested repositories to exclude from what git adds:
// the result the engine may give instead of git's gitlinks.
Outcome git_write(const Write& w, const fs::path& tree, const GitLists& lists,
                  const Lines& leave_out = {}) {
  std::vector<std::string> args;
  // Each name left out becomes an exclude pathspec taken literally, so glob characters in folder
  // names are not expanded.
  auto excluded = [&](std::vector<std::string> a) {
    for (const auto& n : leave_out) a.push_back(":(exclude,literal)" + n);
    return a;
  };
  switch (w.op) {
    case Op::Stage:
      args = excluded({"add", "--", literal(w.path)});
      break;
    case Op::Unstage:
      args = {"reset", "-q", "--", literal(w.path)};
      break;
    case Op::Discard:
      // A path with a trailing slash, or one git lists as untracked, goes to `clean -fd`, which
      // deletes untracked files and folders. Any other path is restored from the index.
      if (w.path.ends_with('/') || listed(lists.untracked, w.path)) {
        args = {"clean", "-fd", "--", literal(w.path)};
      } else {
        args = {"restore", "--", literal(w.path)};
      }
      break;
    case Op::Commit:
      args = {"commit", "-q", "-m", kMessage};
      break;
    case Op::CommitAll: {
      // Commit-all is `add -A` and then a commit. When the add fails, the commit is not tried;
      // otherwise the outputs of both are joined.
      const auto add = try_git(tree, excluded({"add", "-A", "--", "."}));
      if (add.exit_code != 0) return {false, add.output};
      const auto commit = try_git(tree, {"commit", "-q", "-m", kMessage});
      return {commit.exit_code == 0, add.output + commit.output};
    }
  }
  // `try_git` reports the exit code instead of failing, so a refusal by git is a result here, not
  // a test failure.
  const auto run = try_git(tree, args);
  return {run.exit_code == 0, run.output};
}

// The nested repositories at or below a write's path (all of them for commit-all).
Lines nested_in(const RealState& state, const Write& w) {
  Lines out;
  // Nested repositories are named relative to the first work tree, so a write in any other tree
  // has none.
  if (w.tree != 0) return out;
  std::string folder = w.path;
  // The slash makes a prefix match whole folders. For example, "scratch" becomes "scratch/", which
  // "scratch/other/" starts with, while "scr/" does not.
  if (!folder.empty() && !folder.ends_with('/')) folder += "/";
  for (const auto& n : state.nested) {
    // Only staging and commit-all can add nested repositories; discard and unstage never get any
    // left out.
    if (w.op == Op::CommitAll || (w.op == Op::Stage && (n + "/").starts_with(folder))) {
      out.push_back(n);
    }
  }
  return out;
}

bool has_commit(const fs::path& tree) {
  // Fails quietly on a branch without a commit, as after `git init`.
  return try_git(tree, {"rev-parse", "-q", "--verify", "HEAD^{commit}"}).exit_code == 0;
}

// HEAD's tree entries without their modes: equal when a commit recorded mode changes alone.
Lines without_modes(const Lines& head) {
  Lines out;
  for (const auto& line : head) {
    // Keeps the text after the first seven characters, the six of the mode and a space. Lines of
    // another shape are dropped, and the rest is sorted so that the comparison ignores order.
    if (line.size() > 7 && line[6] == ' ') out.push_back(line.substr(7));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---- the lists ----

// libgit2 lists the untracked contents of a folder that stands where the index has a file, as
// one folder entry; git lists only the file's deletion. Both show the user the change.
Lines without_folders_over_index_files(Lines untracked, const Lines& unstaged) {
  // For example, an untracked "x/" is dropped when the unstaged list has "x\tdeleted". A file's
  // entry is never dropped.
  std::erase_if(untracked, [&](const std::string& u) {
    if (!u.ends_with('/')) return false;
    return listed(unstaged, u.substr(0, u.size() - 1) + "\tdeleted");
  });
  return untracked;
}

// The engine's four lists of tree equal git's, or the differences named.
::testing::AssertionResult lists_match(const fs::path& tree, const GitLists& theirs) {
  // A failed git listing fails the match before the engine is read.
  if (!theirs.failure.empty()) return ::testing::AssertionFailure() << "git: " << theirs.failure;
  const auto diff = read_repo_diff(tree.string());
  if (!diff) return ::testing::AssertionFailure() << "the engine: " << display(diff.error());
  const GitLists ours = engine_lists(*diff);
  std::string diffs;
  auto compare = [&](const char* list, const Lines& a, const Lines& b) {
    if (auto r = same_lines(a, b); !r) diffs += std::string("\n") + list + ": " + r.message();
  };
  compare("staged", ours.staged, theirs.staged);
  compare("unstaged", ours.unstaged, theirs.unstaged);
  // Only the engine's list is filtered, against the engine's own unstaged list, since only libgit2
  // lists such folders.
  compare("untracked", without_folders_over_index_files(ours.untracked, ours.unstaged),
          theirs.untracked);
  compare("conflicted", ours.conflicted, theirs.conflicted);
  if (diffs.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the engine's lists, then git's:" << diffs;
}

// Every repository the group finds has the counts of its own lists.
void compare_group_counts(const fs::path& root) {
  // Each child's counts come from the snapshot, and its lists come from a separate read of the
  // same repository.
  const auto snapshot = group_snapshot(root.string());
  ASSERT_TRUE(snapshot) << "group snapshot: " << display(snapshot.error());
  for (const auto& child : snapshot->repos) {
    SCOPED_TRACE("group child " + child.repo.path);
    const auto diff = read_repo_diff(child.repo.path);
    ASSERT_TRUE(diff) << display(diff.error());
    const ChangeCounts lengths{diff->staged.size(), diff->unstaged.size(), diff->untracked.size(),
                               diff->conflicted.size()};
    auto text = [](const ChangeCounts& c) {
      return std::to_string(c.staged) + " staged, " + std::to_string(c.unstaged) + " unstaged, " +
             std::to_string(c.untracked) + " untracked, " + std::to_string(c.conflicted) +
             " conflicted";
    };
    // Both sides are compared as one text, so a failure shows all four counts of each.
    EXPECT_EQ(text(child.changes), text(lengths)) << "the snapshot's counts, then the lists'";
  }
}

// ---- one write on twins ----

struct Allowances {
  // A refusal of a write that git makes is accepted when its text holds this (a state the
  // engine cannot read or a filter it cannot run, named in its text).
  std::string refusal_naming;
};

// Places each tree at the same relative spot under a new root. For example, a state rooted at /s
// with tree /s/work gives /t/engine/work under /t/engine.
std::vector<fs::path> trees_below(const RealState& state, const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& t : state.trees) out.push_back(root / t.lexically_relative(state.root));
  return out;
}

// Fresh copies of one state, each changed by a function and read back.
class Twins {
 public:
  // Only a reference is held, so the state must outlive the twins. Each `make` copies it into a
  // subfolder of `dir_` named by `name`, and the names must differ within one `Twins`.
  explicit Twins(const RealState& state) : state_(state) {}
  const fs::path& folder() const { return dir_.path(); }
  RepoState make(const std::string& name, const std::function<void(const fs::path&)>& change,
                 std::size_t tree) {
    const fs::path root = dir_.path() / name;
    // Copies the whole state, then changes only the chosen tree, then captures every tree of the
    // copy. The change thus shows next to the trees it did not touch.
    testing::make_twin(state_.root, root);
    const auto trees = trees_below(state_, root);
    change(trees[tree]);
    return capture_state(root, trees);
  }

 private:
  const RealState& state_;
  TempDir dir_;
};

// Whether git's discard deleted untracked files other than the path it was given: the engine may
// keep those and refuse instead.
// git assumes the entry of path unchanged (update-index --assume-unchanged, git's CE_VALID).
bool assumed_unchanged(const testing::TreeState& tree, const std::string& path) {
  // Only the first index line ending in tab and path is read; the flags after " flags=" are parsed
  // as hexadecimal.
  for (const auto& line : tree.index) {
    if (!line.ends_with("\t" + path)) continue;
    const auto at = line.find(" flags=");
    return at != std::string::npos && (std::stoul(line.substr(at + 7), nullptr, 16) & 0x8000) != 0;
  }
  return false;
}

bool collateral_loss(const RepoState& before, const RepoState& after, const Write& w) {
  // The tree's prefix turns the write's path into one comparable with the lost files' paths.
  const std::string target = before.trees[w.tree].prefix + w.path;
  const std::string below = target.ends_with('/') ? target : target + "/";
  const bool untracked = listed(before.trees[w.tree].lists.untracked, w.path);
  for (const auto& line : testing::untracked_files_lost(before, after)) {
    const std::string path = line.substr(0, line.find('\t'));
    // A lost file is allowed only when the discarded path was itself untracked and the file is
    // that path or lies below it. For example, discarding untracked "drafts/" may lose
    // "drafts/one.txt" but not "notes.txt".
    if (!untracked || (path != target && !path.starts_with(below))) return true;
  }
  return false;
}

// A folder that the engine lists as untracked where git lists only the deletion of the file the
// index has there (see without_folders_over_index_files): git's clean does not take it.
bool folder_over_index_file(const RepoState& before, const Write& w) {
  // Only a discard of a folder path, one ending in a slash, can be this case.
  if (w.op != Op::Discard || !w.path.ends_with('/')) return false;
  const std::string file = w.path.substr(0, w.path.size() - 1);
  return listed(before.trees[w.tree].lists.unstaged, file + "\tdeleted");
}

// Makes the write on two fresh twins of the state, once by the engine and once by git, and
// compares what each left. Where git's result is not the only sound one, the engine may reach
// another that is named in the tally: leaving nested repositories out instead of adding them as
// gitlinks, refusing where git has nothing to do or deletes untracked files it was not given,
// refusing a commit during a merge or of mode changes alone (commit-all having written what it
// staged). Where the engine's lists were git's before the write, they must be git's after it.
void compare_write(const RealState& state, const RepoState& before,
                   const std::vector<bool>& lists_agreed, const Write& w, Tally& tally,
                   const Allowances& allow = {}) {
  SCOPED_TRACE(describe(w));
  Twins twins(state);
  Outcome ours;
  // The engine writes first, on its own twin; git's twin is made later, so neither write can see
  // the other.
  const RepoState engine_after = twins.make(
      "engine", [&](const fs::path& tree) { ours = engine_write(w, tree); }, w.tree);
  const fs::path engine_tree = trees_below(state, twins.folder() / "engine")[w.tree];
  // The lists after the write are checked only where the engine succeeded, the lists agreed
  // before, and git could list the twin after it.
  if (ours.ok && lists_agreed[w.tree] && engine_after.trees[w.tree].lists.failure.empty()) {
    EXPECT_TRUE(lists_match(engine_tree, engine_after.trees[w.tree].lists)) << "after the write";
  }
  const std::string refused = "the engine refused (" + ours.text + ") and changed the state";

  // Checked before git's twin is made, since git's result plays no part when there is no commit.
  if (w.op == Op::Unstage && !has_commit(state.trees[w.tree])) {
    // Without a commit there is nothing to reset to: the engine refuses and changes nothing.
    EXPECT_FALSE(ours.ok) << "unstaged without a commit";
    EXPECT_TRUE(same_state(engine_after, before)) << refused;
    tally.add("refused: no commit yet");
    return;
  }
  Outcome theirs;
  const RepoState git_after = twins.make(
      "git", [&](const fs::path& tree) { theirs = git_write(w, tree, before.trees[w.tree].lists); },
      w.tree);
  // Setting the variable prints each write's two outcomes, whatever the comparison gives.
  if (std::getenv("BRISENVOLT_REAL_VERBOSE") != nullptr) {
    std::cout << describe(w) << ": engine " << (ours.ok ? "does it" : "refuses: " + ours.text)
              << "; git " << (theirs.ok ? "does it" : "refuses") << "\n";
  }
  const Lines nested = nested_in(state, w);
  // What git gives with nested repositories left out: first only those without a commit, which
  // git cannot add, then all of them.
  auto left_out = [&](const Lines& out, const std::string& name) {
    // Makes a twin where git writes with the given names left out. When the write's path is itself
    // one of them, with or without the slash, git writes nothing, since leaving it out leaves
    // nothing to do.
    return twins.make(
        name,
        [&](const fs::path& tree) {
          const bool whole = std::any_of(out.begin(), out.end(), [&](const std::string& n) {
            return n + "/" == w.path || n == w.path;
          });
          if (!whole) git_write(w, tree, before.trees[w.tree].lists, out);
        },
        w.tree);
  };
  // Whether the engine's result equals git's with nested repositories left out. The commitless
  // ones alone are tried first, but only when they are some and not all of them; then all are
  // tried.
  auto engine_left_out = [&] {
    if (nested.empty()) return false;
    Lines commitless;
    for (const auto& n : nested) {
      if (!has_commit(state.trees[w.tree] / n)) commitless.push_back(n);
    }
    if (!commitless.empty() && commitless.size() < nested.size() &&
        same_state(engine_after, left_out(commitless, "left-out-commitless"))) {
      return true;
    }
    return static_cast<bool>(same_state(engine_after, left_out(nested, "left-out")));
  };

  if (!theirs.ok) {
    // git refuses, yet the engine may succeed by leaving out what git would not add.
    if (ours.ok && engine_left_out()) {
      tally.add("nested repository left out where git refuses it");
      return;
    }
    if (ours.ok && w.op == Op::CommitAll && !same_state(git_after, before)) {
      // git add -A stages what it may and refuses the rest (paths outside a sparse cone).
      const RepoState partial = twins.make(
          "partial",
          [&](const fs::path& tree) {
            // Plain `add -A` without exclusions; its failure is ignored so that the commit takes
            // what it staged.
            try_git(tree, {"add", "-A"});
            try_git(tree, {"commit", "-q", "-m", kMessage});
          },
          w.tree);
      const auto against_partial = same_state(engine_after, partial);
      if (against_partial) {
        tally.add("commit-all commits what git add -A stages before it refuses the rest");
        return;
      }
      ADD_FAILURE() << "commit-all differs from what git add -A stages:\n"
                    << against_partial.message();
    }
    // Reached when no road above applied: the engine must have refused too, and changed nothing.
    EXPECT_FALSE(ours.ok) << "git refuses, the engine does it. git says:\n" << theirs.text;
    EXPECT_TRUE(same_state(engine_after, before))
        << "git refuses (" << theirs.text << "), and the engine changed the state";
    if (!ours.ok) tally.add("both refuse");
    return;
  }

  // The reasons below are tried in order, and the first that holds names the tally entry. With
  // none, the refusal is a failure.
  if (!ours.ok) {
    const bool commit = w.op == Op::Commit || w.op == Op::CommitAll;
    const char* why = nullptr;
    bool changes_allowed = false;
    // An unchanged git twin means the write had no effect in git, so a refusal loses nothing.
    if (same_state(git_after, before)) {
      why = "engine refuses, git has nothing to do";
    } else if (w.op == Op::Discard && collateral_loss(before, git_after, w)) {
      why = "engine refuses where git deletes other untracked files";
    } else if (w.op == Op::Discard && assumed_unchanged(before.trees[w.tree], w.path)) {
      // Neither lists such a file, so the page never asks; its content is kept.
      why = "engine refuses to overwrite a file git assumes unchanged";
    } else if (!allow.refusal_naming.empty() &&
               ours.text.find(allow.refusal_naming) != std::string::npos) {
      why = "engine refuses and names why";
    } else if (commit && ours.text.starts_with("cannot commit while a")) {
      why = "engine refuses to commit during an operation";
    } else if (w.op == Op::Stage && !nested.empty() &&
               ours.text.find("repositor") != std::string::npos &&
               same_state(left_out(nested, "left-out"), before)) {
      why = "engine refuses to stage a nested repository alone, and says so";
    } else if (commit && ours.text == "no staged changes to commit" &&
               without_modes(git_after.trees[w.tree].head) ==
                   without_modes(before.trees[w.tree].head)) {
      why = "engine commits no change of mode alone";
      // Commit-all writes what it staged before it finds nothing to commit.
      changes_allowed =
          w.op == Op::CommitAll && same_state(engine_after, twins.make(
                                                                "staged",
                                                                [&](const fs::path& tree) {
                                                                  try_git(tree, {"add", "-A"});
                                                                },
                                                                w.tree));
    }
    if (why == nullptr) {
      ADD_FAILURE() << "the engine refuses what git does: " << ours.text
                    << "\ngit's change: " << same_state(git_after, before).message();
      return;
    }
    tally.add(why);
    // Every refusal except a commit-all that staged before it refused must leave the twin as it
    // was.
    if (!changes_allowed) {
      EXPECT_TRUE(same_state(engine_after, before)) << refused;
    }
    return;
  }

  auto same = same_state(engine_after, git_after);
  if (same) {
    // git's warning about an embedded repository tells a gitlink result apart from a plain match
    // in the tally.
    tally.add(theirs.text.find("embedded git repository") != std::string::npos
                  ? "nested repository added as gitlink, as git does"
                  : "same result");
    return;
  }
  // The results differ, but the engine's may equal git's with nested repositories left out.
  if (engine_left_out()) {
    tally.add("nested repository left out");
    return;
  }
  // git's clean does not take the folder, so the engine's result is compared with the folder
  // removed by hand.
  if (folder_over_index_file(before, w) &&
      same_state(
          engine_after,
          twins.make(
              "removed", [&](const fs::path& tree) { fs::remove_all(tree / w.path); }, w.tree))) {
    tally.add("engine removes the folder it lists where git lists the file's deletion");
    return;
  }
  ADD_FAILURE() << "the engine's result, then git's:" << same.message() << "\ngit says:\n"
                << theirs.text;
}

// ---- the writes a state offers ----

// What the page can send for a state: each listed path with the writes its list offers, the
// paths with bits of their own, and the nested repositories; then both commits.
std::vector<Write> writes_of(const RealState& state, const std::vector<GitLists>& lists,
                             std::mt19937& rng, std::size_t most) {
  // Paths come from both the engine's lists and git's, since the two may differ. A path git lists
  // as conflicted is also offered for unstaging.
  std::vector<Write> candidates;
  auto offer = [&](std::size_t tree, const std::string& path, std::initializer_list<Op> ops) {
    for (Op op : ops) candidates.push_back(Write{op, path, tree});
  };
  auto path_of = [](const std::string& line) { return line.substr(0, line.find('\t')); };
  for (std::size_t t = 0; t < state.trees.size(); ++t) {
    // When the engine cannot read the tree, only git's lists offer writes for it.
    if (auto d = read_repo_diff(state.trees[t].string())) {
      const GitLists e = engine_lists(*d);
      for (const auto& l : e.staged) offer(t, path_of(l), {Op::Unstage});
      for (const auto& l : e.unstaged) offer(t, path_of(l), {Op::Stage, Op::Discard});
      for (const auto& l : e.untracked) offer(t, l, {Op::Stage, Op::Discard});
      for (const auto& l : e.conflicted) offer(t, l, {Op::Stage, Op::Discard});
    }
    for (const auto& l : lists[t].staged) offer(t, path_of(l), {Op::Unstage});
    for (const auto& l : lists[t].unstaged) offer(t, path_of(l), {Op::Stage, Op::Discard});
    for (const auto& l : lists[t].untracked) offer(t, l, {Op::Stage, Op::Discard});
    for (const auto& l : lists[t].conflicted) offer(t, l, {Op::Stage, Op::Discard, Op::Unstage});
  }
  for (const auto& p : state.special) offer(0, p, {Op::Stage, Op::Unstage, Op::Discard});
  for (const auto& n : state.nested) offer(0, n + "/", {Op::Stage, Op::Discard});
  // Sorting puts equal writes next to each other so that `unique` removes the duplicates. It also
  // makes the shuffle depend only on the seed and the set of writes.
  std::sort(candidates.begin(), candidates.end(), [](const Write& a, const Write& b) {
    return std::tie(a.tree, a.path, a.op) < std::tie(b.tree, b.path, b.op);
  });
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const Write& a, const Write& b) {
                                 return a.tree == b.tree && a.path == b.path && a.op == b.op;
                               }),
                   candidates.end());
  std::shuffle(candidates.begin(), candidates.end(), rng);
  // `most` limits only the random writes; the commits below are always added after them.
  if (candidates.size() > most) candidates.resize(most);
  candidates.push_back(Write{Op::Commit, "", 0});
  candidates.push_back(Write{Op::CommitAll, "", 0});
  // Commit-all in the second work tree is added only where the state has more than one.
  if (state.trees.size() > 1) candidates.push_back(Write{Op::CommitAll, "", 1});
  return candidates;
}

// Lists, group counts and writes of one state.
void compare_everything(const RealState& state, const std::vector<Write>& fixed_writes,
                        Tally& tally, const Allowances& allow = {}, std::mt19937* rng = nullptr,
                        std::size_t most = 0) {
  // Captured once and shared by every write. Each write runs on fresh twins, so the writes do not
  // affect each other.
  const RepoState before = capture_state(state.root, state.trees);
  std::vector<GitLists> lists;
  std::vector<bool> agreed;
  for (std::size_t t = 0; t < state.trees.size(); ++t) {
    lists.push_back(before.trees[t].lists);
    SCOPED_TRACE("lists of " + state.trees[t].lexically_relative(state.root).string());
    auto match = lists_match(state.trees[t], lists.back());
    // The match's truth alone is kept; `compare_write` checks the lists after a write only for
    // trees that agreed here.
    agreed.push_back(match);
    if (allow.refusal_naming.empty()) {
      EXPECT_TRUE(match);
    } else if (auto d = read_repo_diff(state.trees[t].string()); !d) {
      EXPECT_NE(display(d.error()).find(allow.refusal_naming), std::string::npos)
          << display(d.error());
    } else {
      EXPECT_TRUE(match);
    }
  }
  // The group snapshot is compared only in states the engine is expected to read whole.
  if (allow.refusal_naming.empty()) compare_group_counts(state.root);
  std::vector<Write> writes = fixed_writes;
  if (rng != nullptr) {
    auto more = writes_of(state, lists, *rng, most);
    writes.insert(writes.end(), more.begin(), more.end());
  }
  for (const auto& w : writes) compare_write(state, before, agreed, w, tally, allow);
}

// ---- generated states ----

// BRISENVOLT_REAL_SEED runs that seed alone (in the first part); BRISENVOLT_REAL_SEEDS sets how
// many seeds each part runs (a deep run sets it high). Parts keep each test short.
constexpr unsigned kParts = 12;
// `seeds_of_part` picks this part's seeds under the `BRISENVOLT_REAL` variables described above.
std::vector<unsigned> seeds(unsigned part) { return seeds_of_part(part, "BRISENVOLT_REAL", 3); }

class GeneratedStates : public ::testing::TestWithParam<unsigned> {};

TEST_P(GeneratedStates, ListsAndWritesAreGits) {
  // One tally for every seed of the part, printed once at the end.
  Tally tally;
  for (const unsigned seed : seeds(GetParam())) {
    TempDir dir;
    const RealState state = testing::make_real_state(seed, dir.path() / "state");
    SCOPED_TRACE("seed " + std::to_string(seed) + " (BRISENVOLT_REAL_SEED=" + std::to_string(seed) +
                 " runs it alone), made by:\n" + state.steps);
    std::mt19937 rng(seed);
    // At most six random writes per state, then the commits.
    compare_everything(state, {}, tally, {}, &rng, 6);
  }
  tally.print("writes");
}

// One test for each of the parts 0 to 11; the `seeds` function splits the seeds among them.
INSTANTIATE_TEST_SUITE_P(RealStates, GeneratedStates, ::testing::Range(0u, kParts));

// ---- the fixed cases ----

RealState fixture(const fs::path& root) {
  // Creates only the root. The work tree's path is set but made by the case's own setup, as with
  // `init_repo` or `git init`.
  fs::create_directories(root);
  RealState s;
  s.root = root;
  s.work = root / "work";
  s.trees = {s.work};
  return s;
}

RealState plain(const fs::path& root) {
  RealState s = fixture(root);
  init_repo(s.work);
  return s;
}

// `id` names the test instance, so it must be unique and a valid gtest name. `name` is the text
// shown in the trace.
struct FixedCase {
  const char* id;
  const char* name;
  std::function<RealState(const fs::path&)> make;
  std::vector<Write> writes;
  Allowances allow = {};
};

// Each case builds its state under the root it is given and lists the writes to compare. `allow`
// sets the refusal text that is accepted.
const FixedCase kFixedCases[] = {
    {"SeparateGitDir",
     "a separate git dir: the work tree holds a .git file",
     [](const fs::path& root) {
       RealState s = fixture(root);
       // The git dir lies beside the work tree, under the root, and not inside it.
       git(root, {"init", "-q", "-b", "main", "--separate-git-dir=" + (root / "store.git").string(),
                  "work"});
       commit_files(s.work, {{"a.txt", "a\n"}, {"dir/b.txt", "b\n"}});
       write_file(s.work / "a.txt", "modified\n");
       write_file(s.work / "dir/b.txt", "modified\n");
       return s;
     },
     {{Op::Discard, "store.git/"},
      {Op::Stage, "store.git/"},
      {Op::Discard, "a.txt"},
      {Op::Stage, "dir/b.txt"},
      {Op::CommitAll, ""}}},
    {"SparseCone",
     "a cone-mode sparse checkout",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"in/a.txt", "a\n"},
                             {"out/b.txt", "b\n"},
                             {"out/deep/c.txt", "c\n"},
                             {"top.txt", "t\n"}});
       // Cone mode keeps "in/" and the top-level files; "out/" leaves the work tree, with its
       // entries marked skip-worktree.
       git(s.work, {"sparse-checkout", "set", "--cone", "in"});
       write_file(s.work / "in/a.txt", "edited\n");
       return s;
     },
     {{Op::Stage, "out/b.txt"},
      {Op::Discard, "out/b.txt"},
      {Op::Unstage, "out/b.txt"},
      {Op::Stage, "out/"},
      {Op::Commit, ""},
      {Op::CommitAll, ""}}},
    {"SkipWorktreeByHand",
     "skip-worktree set by hand, on a changed and on a deleted file",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"config.txt", "shared\n"}, {"gone.txt", "g\n"}, {"x.txt", "x\n"}});
       // The bits are set without a sparse checkout, so the changed and the deleted file stay out
       // of git's lists.
       git(s.work, {"update-index", "--skip-worktree", "config.txt", "gone.txt"});
       write_file(s.work / "config.txt", "local only\n");
       fs::remove(s.work / "gone.txt");
       return s;
     },
     {{Op::Stage, "config.txt"},
      {Op::Stage, "gone.txt"},
      {Op::Discard, "config.txt"},
      {Op::Discard, "gone.txt"},
      {Op::CommitAll, ""}}},
    {"SparsePresentFile",
     "a sparse checkout where a file with the skip-worktree bit is in the work tree",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"in/a.txt", "a\n"}, {"out/b.txt", "b\n"}, {"top.txt", "t\n"}});
       git(s.work, {"sparse-checkout", "set", "--cone", "in"});
       // In a sparse checkout git clears the bit of a file that is present.
       git(s.work, {"update-index", "--skip-worktree", "top.txt"});
       write_file(s.work / "top.txt", "changed\n");
       return s;
     },
     {{Op::Stage, "top.txt"}, {Op::Discard, "top.txt"}, {Op::CommitAll, ""}}},
    {"SparseUntrackedOutside",
     "a sparse checkout with untracked files outside its cone",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"in/a.txt", "a\n"}, {"out/b.txt", "b\n"}});
       git(s.work, {"sparse-checkout", "set", "--cone", "in"});
       // Untracked files in a folder the cone does not hold, next to one inside the cone.
       write_file(s.work / "drafts/one.txt", "one\n");
       write_file(s.work / "in/new.txt", "new\n");
       return s;
     },
     {{Op::Stage, "drafts/"}, {Op::Stage, "in/new.txt"}, {Op::CommitAll, ""}}},
    {"SparseFileTurnedFolder",
     "a sparse checkout where a file of the cone's top is now a folder, whose files lie outside it",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"in/a.txt", "a\n"}, {"out/b.txt", "b\n"}, {"top.txt", "t\n"}});
       git(s.work, {"sparse-checkout", "set", "--cone", "in"});
       fs::remove(s.work / "top.txt");
       // The path that was a file is now a folder whose one file lies outside the cone.
       write_file(s.work / "top.txt/inner.txt", "inner\n");
       return s;
     },
     {{Op::Stage, "top.txt"}, {Op::Stage, "top.txt/"}, {Op::CommitAll, ""}}},
    {"AssumeUnchanged",
     "assume-unchanged on a changed file",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
       // git no longer checks this file, so neither side lists the change made after.
       git(s.work, {"update-index", "--assume-unchanged", "a.txt"});
       write_file(s.work / "a.txt", "changed\n");
       return s;
     },
     {{Op::Stage, "a.txt"}, {Op::Discard, "a.txt"}, {Op::CommitAll, ""}}},
    {"SparseIndex",
     "a sparse index",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"in/a.txt", "a\n"}, {"out/b.txt", "b\n"}});
       // The engine may refuse such a state if its text names the option that turns the sparse
       // index off.
       git(s.work, {"sparse-checkout", "set", "--cone", "--sparse-index", "in"});
       write_file(s.work / "in/a.txt", "edited\n");
       return s;
     },
     {{Op::Stage, "in/a.txt"}, {Op::Discard, "in/a.txt"}, {Op::CommitAll, ""}},
     {.refusal_naming = "--no-sparse-index"}},
    {"SplitIndex",
     "a split index",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
       // The engine may refuse such a state if its text names the option that turns the split
       // index off.
       git(s.work, {"update-index", "--split-index"});
       write_file(s.work / "a.txt", "edited\n");
       return s;
     },
     {{Op::Stage, "a.txt"}, {Op::Discard, "a.txt"}, {Op::CommitAll, ""}},
     {.refusal_naming = "--no-split-index"}},
    {"IntentToAdd",
     "intent-to-add entries, one of them empty",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"base.txt", "b\n"}});
       write_file(s.work / "new.txt", "new\n");
       write_file(s.work / "empty.txt", "");
       // `add -N` records both files in the index with no content yet, one of them empty.
       git(s.work, {"add", "-N", "new.txt", "empty.txt"});
       return s;
     },
     {{Op::Commit, ""},
      {Op::Stage, "new.txt"},
      {Op::Stage, "empty.txt"},
      {Op::Unstage, "new.txt"},
      {Op::Discard, "new.txt"},
      {Op::CommitAll, ""}}},
    {"NestedClone",
     "an untracked clone inside the work tree",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"a.txt", "a\n"}});
       // The clone lies inside the work tree and is untracked; `nested` names it for `nested_in`.
       git(s.work, {"clone", "-q", s.work.string(), "scratch/other"});
       s.nested = {"scratch/other"};
       return s;
     },
     {{Op::Stage, "scratch/"},
      {Op::Stage, "scratch/other/"},
      {Op::Discard, "scratch/"},
      {Op::CommitAll, ""}}},
    {"NestedWithoutCommit",
     "an untracked repository without a commit beside one with a commit",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"a.txt", "a\n"}});
       git(s.work, {"clone", "-q", s.work.string(), "scratch/other"});
       // `fresh` has no commit, so git cannot add it as a gitlink; `scratch/other` has one.
       git(s.work, {"init", "-q", "fresh"});
       write_file(s.work / "fresh/draft.txt", "draft\n");
       write_file(s.work / "b.txt", "b\n");
       s.nested = {"scratch/other", "fresh"};
       return s;
     },
     {{Op::Stage, "fresh/"}, {Op::Discard, "fresh/"}, {Op::CommitAll, ""}}},
    {"NestedGitFile",
     "an untracked folder with a .git file",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"a.txt", "a\n"}});
       // The nested repository's git dir lies outside the work tree, so "tool" holds a .git file.
       git(s.work, {"init", "-q", "-b", "main",
                    "--separate-git-dir=" + (root / "tool.git").string(), "tool"});
       commit_files(s.work / "tool", {{"t.txt", "t\n"}});
       write_file(s.work / "b.txt", "b\n");
       s.nested = {"tool"};
       return s;
     },
     {{Op::Stage, "tool/"}, {Op::Discard, "tool/"}, {Op::CommitAll, ""}}},
    {"GitmodulesInConflict",
     ".gitmodules in conflict after two branches each added a submodule",
     [](const fs::path& root) {
       RealState s = plain(root);
       for (const char* sub : {"one", "two"}) {
         init_repo(root / sub);
         commit_files(root / sub, {{"f.txt", std::string(sub) + "\n"}});
       }
       commit_files(s.work, {{"a.txt", "a\n"}});
       git(s.work, {"switch", "-q", "-c", "other"});
       git(s.work, {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                    (root / "one").string(), "one"});
       git(s.work, {"commit", "-q", "-m", "one"});
       git(s.work, {"switch", "-q", "main"});
       git(s.work, {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                    (root / "two").string(), "two"});
       git(s.work, {"commit", "-q", "-m", "two"});
       // `try_git`, since the merge stops on the conflict in `.gitmodules` and exits nonzero.
       try_git(s.work, {"merge", "-q", "other"});
       return s;
     },
     {{Op::Discard, ".gitmodules"}, {Op::Stage, ".gitmodules"}}},
    {"RequiredFilterMissing",
     "a filter driver that is required and cannot run",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{".gitattributes", "*.dat filter=lfs\n"}});
       // The filter's command does not exist, and `required` makes its failure an error for git.
       git(s.work, {"config", "filter.lfs.clean", "git-lfs-is-not-here clean -- %f"});
       git(s.work, {"config", "filter.lfs.smudge", "git-lfs-is-not-here smudge -- %f"});
       git(s.work, {"config", "filter.lfs.required", "true"});
       write_file(s.work / "data.dat", "raw content\n");
       return s;
     },
     {{Op::Stage, "data.dat"}, {Op::CommitAll, ""}}},
    {"FilterOnlyGitRuns",
     "a filter driver that only git runs",
     [](const fs::path& root) {
       RealState s = plain(root);
       // git's clean filter uppercases content on the way into the index. The engine may refuse if
       // its text names the filter.
       git(s.work, {"config", "filter.upper.clean", "tr a-z A-Z"});
       git(s.work, {"config", "filter.upper.smudge", "cat"});
       commit_files(s.work, {{".gitattributes", "*.up filter=upper\n"}, {"kept.up", "kept\n"}});
       write_file(s.work / "note.up", "lower case\n");
       return s;
     },
     {{Op::Stage, "note.up"}, {Op::CommitAll, ""}},
     {.refusal_naming = "upper"}},
    {"FileAndFolderSwapped",
     "a file turned into a folder and a folder into a file",
     [](const fs::path& root) {
       RealState s = plain(root);
       commit_files(s.work, {{"was-dir/a.txt", "a\n"}, {"was-file", "f\n"}});
       // Each path changes kind: the folder becomes a file and the file a folder.
       fs::remove_all(s.work / "was-dir");
       write_file(s.work / "was-dir", "now a file\n");
       fs::remove(s.work / "was-file");
       write_file(s.work / "was-file/inner.txt", "now a folder\n");
       return s;
     },
     {{Op::Discard, "was-dir/a.txt"},
      {Op::Discard, "was-dir"},
      {Op::Discard, "was-file"},
      {Op::Stage, "was-dir"},
      {Op::Stage, "was-dir/a.txt"},
      {Op::Stage, "was-file/"},
      {Op::CommitAll, ""}}},
};

// gtest prints a parameter through this; without it, the case would print as raw bytes.
void PrintTo(const FixedCase& c, std::ostream* out) { *out << c.id; }

class FixedStates : public ::testing::TestWithParam<FixedCase> {};

// The states that users met, each with the writes they tried.
TEST_P(FixedStates, ListsAndWritesAreGits) {
  const FixedCase& c = GetParam();
  SCOPED_TRACE(c.name);
  TempDir dir;
  const RealState state = c.make(dir.path() / "state");
  Tally tally;
  compare_everything(state, c.writes, tally, c.allow);
  tally.print("writes");
}

// Each instance is named by the case's `id`.
INSTANTIATE_TEST_SUITE_P(RealStates, FixedStates, ::testing::ValuesIn(kFixedCases),
                         [](const auto& info) { return std::string(info.param.id); });

// A binary file's patch names both sides, and an untracked file's patch is empty whatever else
// changed.
TEST(RealStates, BinaryPatchesSayWhatChanged) {
  TempDir dir;
  const fs::path& r = dir.path();
  init_repo(r);
  // The explicit lengths keep the NUL bytes inside the contents.
  commit_files(r, {{".gitattributes", "*.bin binary\n"},
                   {"data.bin", std::string("one\0two\n", 8)},
                   {"a.txt", "a\n"}});
  write_file(r / "new.bin", std::string("new\0\n", 5));
  auto untracked_patch = [&] {
    const auto d = read_repo_diff(dir.str());
    EXPECT_TRUE(d);
    // Gives the patch only when exactly one untracked file is listed; otherwise a marker that
    // cannot equal the expected empty text.
    return d && d->untracked.size() == 1 ? d->untracked.front().patch : "<not listed once>";
  };
  EXPECT_EQ(untracked_patch(), "") << "nothing else changed";
  write_file(r / "a.txt", "edited\n");
  EXPECT_EQ(untracked_patch(), "") << "a tracked file changed";

  write_file(r / "data.bin", std::string("three\0four\n", 11));
  // Both ids are cut to seven characters, which also drops git's trailing newline.
  const std::string old_id = git(r, {"rev-parse", "--short=7", "HEAD:data.bin"}).substr(0, 7);
  const std::string new_id = git(r, {"hash-object", "data.bin"}).substr(0, 7);
  const auto d = read_repo_diff(dir.str());
  ASSERT_TRUE(d);
  const auto it = std::find_if(d->unstaged.begin(), d->unstaged.end(),
                               [](const FileChange& c) { return c.path == "data.bin"; });
  ASSERT_NE(it, d->unstaged.end());
  EXPECT_EQ(it->status, "modified");
  EXPECT_NE(it->patch.find("index " + old_id + ".." + new_id), std::string::npos) << it->patch;
  EXPECT_NE(it->patch.find("Binary files a/data.bin and b/data.bin differ"), std::string::npos)
      << it->patch;
}

// Sets an environment variable for one test and gives the old value back.
class EnvVar {
 public:
  // Saves the old value, if any, and overwrites it.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  // Puts the saved value back, or unsets a variable that had none.
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Not copyable, so the value is restored once, by the one owner.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// git takes the author and committer from the environment before the configuration.
TEST(RealStates, CommitIdentityComesFromTheEnvironmentFirst) {
  // Set for the whole test; both passes of the loop see them.
  const EnvVar author_name("GIT_AUTHOR_NAME", "Env Author");
  const EnvVar author_email("GIT_AUTHOR_EMAIL", "env-author@example.invalid");
  const EnvVar committer_name("GIT_COMMITTER_NAME", "Env Committer");
  const EnvVar committer_email("GIT_COMMITTER_EMAIL", "env-committer@example.invalid");
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "user.name configured too" : "no user.name in any configuration");
    TempDir dir;
    RealState s = plain(dir.path() / "state");
    commit_files(s.work, {{"a.txt", "a\n"}});
    // The process's own configuration names the test's identity: this repository hides it.
    git(s.work, {"config", "user.name", configured ? "Config Name" : ""});
    git(s.work, {"config", "user.email", configured ? "config@example.invalid" : ""});
    write_file(s.work / "a.txt", "edited\n");
    git(s.work, {"add", "a.txt"});
    Tally tally;
    // The state is captured after the staging. The commit then runs on an engine twin and a git
    // twin, and the one tree counts as agreed.
    compare_write(s, capture_state(s.root, s.trees), {true}, Write{Op::Commit, ""}, tally);
  }
}

}  // namespace
}  // namespace brisenvolt::repo
