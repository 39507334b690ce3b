// The status core against git and libgit2 on generated repositories: every state kind that users
// and their agents leave behind (sparse cones and skip-worktree bits, assume-unchanged and
// intent-to-add entries, nested repositories and .git files, binary and line-ending attributes,
// execute bits and links, racy rewrites), on trees below and above the size of one task, and on
// a clone of a repository with history. Entry by entry: the core's list must be git's, and
// libgit2's wherever libgit2's is git's.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>

#include "git.hpp"
#include "random_tree.hpp"
#include "real_states.hpp"
#include "status_core.hpp"
#include "status_lists.hpp"
#include "status_walk.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::git;  // the engine has a namespace of that name
using testing::Change;
using testing::core_matches;
using testing::git_porcelain;
using testing::RandomTree;
using testing::TreeMix;

std::string rel(const fs::path& root, const fs::path& p) {
  return p.lexically_relative(root).string();
}

// Names that sort next to one another (x, x-1, x.c, x/), that differ in case or reach past ASCII,
// and a few that read as patterns.
const char* const kNames[] = {"x",   "x-1",  "x.c", "x0",  "X",        "x\xc3\xa9",
                              "h",   "h.c",  "y",   "y.y", "yy",       "a",
                              "a b", "z[1]", "q*",  "ign", "data.bin", "t.txt"};

// Every other kind of change too, and edits twice as often.
const Change kExtraChanges[] = {Change::Edit,
                                Change::RacyRewrite,
                                Change::LinkRetargeted,
                                Change::SkipWorktree,
                                Change::AssumeUnchanged,
                                Change::IntentToAdd,
                                Change::IntentToAddOverHead,
                                Change::ExecuteBit,
                                Change::LineEndsToCrlf,
                                Change::ReadTree,
                                Change::Binary,
                                Change::Emptied};
const TreeMix kMix{.names = kNames, .extra_changes = kExtraChanges, .unlike_libgit2 = true};

// Every file dated long ago and the index written again, so that entries are not racily clean
// unless a change makes them so.
void settle(const fs::path& r) {
  date_back(r);
  try_git(r, {"update-index", "--really-refresh", "-q"});
}

void apply_settings(const fs::path& r, const testing::Settings& s) {
  if (!s.filemode) git(r, {"config", "core.filemode", "false"});
  if (!s.trust_ctime) git(r, {"config", "core.trustctime", "false"});
  if (s.minimal_stat) git(r, {"config", "core.checkstat", "minimal"});
  if (!s.autocrlf.empty()) git(r, {"config", "core.autocrlf", s.autocrlf});
  if (s.eol_crlf) git(r, {"config", "core.eol", "crlf"});
  std::string attributes;
  if (s.eol_lf) attributes += "*.txt text eol=lf\nx* text eol=lf\n";
  if (s.binary) attributes += "*.bin binary\nh* -text\n";
  if (!attributes.empty()) write_file(r / ".gitattributes", attributes);
  write_file(r / ".gitignore", "*.log\nign/\n");
}

// States the core may refuse on generated trees, and why: a repository made where the index has a
// file, which git compares through that repository's HEAD; and an untracked link to a folder,
// which libgit2's ignore rules read as the folder.
bool refusal_expected(const CoreRefusal& refusal) {
  return refusal.reason == CoreRefusal::Reason::WorkTree &&
         (refusal.detail.find("a repository stands where the index has a file") !=
              std::string::npos ||
          refusal.detail.find("a link to a folder") != std::string::npos);
}

// Compares the core with libgit2 and git in the repository's present state, on the given pool and
// chunk size.
void expect_git_answer(const fs::path& r, WorkPool& pool, std::size_t chunk, std::size_t& refused) {
  auto repo = git::open_repo(r.string());
  ASSERT_TRUE(repo);
  auto core = core_status(repo->get(), {.pool = &pool, .chunk = chunk});
  if (!core) {
    EXPECT_TRUE(refusal_expected(core.error())) << core.error().detail;
    ++refused;
    return;
  }
  auto walked = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, {.core = false});
  ASSERT_TRUE(walked);
  EXPECT_TRUE(core_matches(*core, *walked, git_porcelain(r)));
}

// BRISENVOLT_CORE_SEED runs that seed alone (in the first part); BRISENVOLT_CORE_SEEDS sets how
// many each part tries.
constexpr unsigned kParts = 12;
std::vector<unsigned> seeds(unsigned part) { return seeds_of_part(part, "BRISENVOLT_CORE", 6); }

class RandomTrees : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomTrees, TheCoreGivesGitsList) {
  const auto all = seeds(GetParam());
  std::size_t refused = 0;
  for (const unsigned seed : all) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (BRISENVOLT_CORE_SEED=" + std::to_string(seed) +
                 " runs it alone)");
    TempDir dir;
    const fs::path& r = dir.path();
    RandomTree gen(seed, r, kMix);
    gen.choose_settings();
    init_repo(r);
    apply_settings(r, gen.settings);
    // Every fourth tree is larger than several tasks of the default size.
    int budget = seed % 4 == 0 ? 1500 + gen.pick(1000) : 40 + gen.pick(260);
    gen.grow(r, 0, budget);
    git(r, {"add", "-A"});
    git(r, {"commit", "-q", "-m", "seed"});
    // After the first commit, which it could refuse.
    if (gen.settings.safecrlf) git(r, {"config", "core.safecrlf", "true"});
    if (gen.settings.version4) git(r, {"update-index", "--index-version", "4"});
    if (gen.settings.sparse) {
      auto folders = gen.all(false, true);
      if (!folders.empty()) {
        git(r, {"sparse-checkout", "set", "--skip-checks",
                rel(r, folders[gen.pick(static_cast<int>(folders.size()))])});
      }
    }
    settle(r);
    std::string changes;
    for (int i = gen.pick(14); i >= 0; --i) changes += gen.change() + "; ";
    SCOPED_TRACE("changes: " + changes);
    WorkPool pool(static_cast<std::size_t>(gen.pick(4)));
    const std::size_t chunk = gen.chance(50) ? 512 : 1 + static_cast<std::size_t>(gen.pick(40));
    expect_git_answer(r, pool, chunk, refused);
  }
  EXPECT_LE(refused * 4, all.size()) << "the core refused too many trees to prove much";
  std::cout << refused << " of " << all.size() << " trees refused\n";
}

INSTANTIATE_TEST_SUITE_P(StatusCore, RandomTrees, ::testing::Range(0u, kParts));

// The states of the engine's own generator of what users leave behind (separate git folders,
// linked work trees, sparse cones, submodules, conflicts, nested repositories): on every work tree
// of each, the core gives git's list, or refuses with the reason it gives for such a state.
class RealStates : public ::testing::TestWithParam<unsigned> {};

TEST_P(RealStates, TheCoreGivesGitsListOrSaysWhy) {
  using Reason = CoreRefusal::Reason;
  const auto all = seeds(GetParam());
  std::size_t trees = 0, refused = 0;
  for (const unsigned seed : all) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (BRISENVOLT_CORE_SEED=" + std::to_string(seed) +
                 " runs it alone)");
    TempDir dir;
    const auto state = brisenvolt::testing::make_real_state(seed, dir.path() / "state");
    SCOPED_TRACE("steps:\n" + state.steps);
    for (const auto& tree : state.trees) {
      SCOPED_TRACE(tree.string());
      auto repo = git::open_repo(tree.string());
      ASSERT_TRUE(repo);
      ++trees;
      auto core = core_status(repo->get());
      if (!core) {
        const auto reason = core.error().reason;
        EXPECT_TRUE(reason == Reason::Conflicts || refusal_expected(core.error()))
            << core.error().detail;
        ++refused;
        continue;
      }
      auto walked = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, {.core = false});
      ASSERT_TRUE(walked);
      EXPECT_TRUE(core_matches(*core, *walked, git_porcelain(tree)));
    }
  }
  std::cout << refused << " of " << trees << " work trees refused\n";
}

INSTANTIATE_TEST_SUITE_P(StatusCore, RealStates, ::testing::Range(0u, kParts));

// A repository with history, cloned (so its objects are packed and the clone's index is one git
// wrote from scratch), then changed again and again.
TEST(StatusCoreRandom, AClonedRepositoryWithHistory) {
  TempDir dir;
  const fs::path origin = dir.path() / "origin";
  init_repo(origin);
  RandomTree gen(4242, origin, kMix);
  gen.settings.eol_lf = true;
  gen.settings.binary = true;
  apply_settings(origin, gen.settings);
  write_file(origin / "src/.gitignore", "*.o\nbuild/\n");
  int budget = 3000;
  gen.grow(origin, 0, budget);
  git(origin, {"add", "-A"});
  git(origin, {"commit", "-q", "-m", "first"});
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 30; ++i) gen.change();
    // Repositories made inside have no commit to record: what git can add is enough.
    try_git(origin, {"add", "-A"});
    try_git(origin, {"commit", "-q", "-m", "round " + std::to_string(round)});
  }
  const fs::path clone = dir.path() / "clone";
  git(dir.path(), {"clone", "-q", "file://" + origin.string(), clone.string()});
  settle(clone);
  WorkPool pool(3);
  std::size_t refused = 0;
  expect_git_answer(clone, pool, 512, refused);
  RandomTree changes(99, clone, kMix);
  changes.settings = gen.settings;
  for (int round = 0; round < 6; ++round) {
    std::string done;
    for (int i = 0; i < 40; ++i) done += changes.change() + "; ";
    SCOPED_TRACE("round " + std::to_string(round) + ": " + done);
    expect_git_answer(clone, pool, round % 2 == 0 ? 512 : 16, refused);
  }
  EXPECT_LE(refused, 2u);
}

}  // namespace
}  // namespace brisenvolt::repo
