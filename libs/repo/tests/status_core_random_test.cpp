// The status core against git and libgit2 on generated repositories: every state kind that users
// and their agents leave behind (sparse cones and skip-worktree bits, assume-unchanged and
// intent-to-add entries, nested repositories and .git files, binary and line-ending attributes,
// execute bits and links, racy rewrites), on trees below and above the size of one task, and on
// a clone of a repository with history. Entry by entry: the core's list must be git's, and
// libgit2's wherever libgit2's is git's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>

#include "git.hpp"
#include "real_states.hpp"
#include "status_core.hpp"
#include "status_lists.hpp"
#include "status_walk.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::git;  // the engine has a namespace of that name
using testing::core_matches;
using testing::git_porcelain;

bool is_kind(const fs::path& p, mode_t kind) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

std::string rel(const fs::path& root, const fs::path& p) {
  return p.lexically_relative(root).string();
}

// Names that sort next to one another (x, x-1, x.c, x/), that differ in case or reach past ASCII,
// and a few that read as patterns.
const char* const kNames[] = {"x",   "x-1",  "x.c", "x0",  "X",        "x\xc3\xa9",
                              "h",   "h.c",  "y",   "y.y", "yy",       "a",
                              "a b", "z[1]", "q*",  "ign", "data.bin", "t.txt"};

// The settings one repository is generated under.
struct Settings {
  bool filemode = true;
  bool trust_ctime = true;
  bool minimal_stat = false;
  bool eol_lf = false;
  bool binary = false;
  bool version4 = false;
  bool sparse = false;
  std::string autocrlf;  // "", "true" or "input"
  bool eol_crlf = false;
  bool safecrlf = false;
};

class Generator {
 public:
  Generator(unsigned seed, fs::path root) : rng_(seed), root_(std::move(root)) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string name() {
    std::string n = kNames[pick(std::size(kNames))];
    if (chance(25)) n += std::to_string(pick(3));
    return n;
  }
  std::string content() {
    std::string text;
    for (int i = pick(6); i >= 0; --i) {
      text +=
          "line " + std::to_string(pick(1000)) + (settings.eol_lf && chance(20) ? "\r\n" : "\n");
    }
    return text;
  }

  Settings settings;

  void choose_settings() {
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

  // Folders of uneven sizes, some deep, some holding folders only.
  void grow(const fs::path& dir, int depth, int& budget) {
    const int count = 2 + pick(depth == 0 ? 10 : 7);
    const bool folders_only = depth < 3 && chance(20);
    for (int i = 0; i < count && budget > 0; ++i) {
      const fs::path p = dir / name();
      if (present(p)) continue;
      if (depth < 4 && (folders_only || chance(55 - depth * 12))) {
        fs::create_directories(p);
        grow(p, depth + 1, budget);
      } else if (chance(5)) {
        fs::create_symlink(chance(50) ? "x" : "../nowhere", p);
        --budget;
      } else {
        write_file(p,
                   p.filename() == "data.bin" ? std::string("\0\1\r\n", 4) + content() : content());
        if (chance(8)) fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
        --budget;
      }
    }
  }

  std::vector<fs::path> all(bool files, bool folders) {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
      const auto name = it->path().filename();
      if (name == ".git") {
        it.disable_recursion_pending();
        continue;
      }
      if (name == ".gitignore" || name == ".gitattributes") continue;
      const bool file = is_kind(it->path(), S_IFREG) || is_kind(it->path(), S_IFLNK);
      if ((files && file) || (folders && is_kind(it->path(), S_IFDIR))) out.push_back(it->path());
      if (is_kind(it->path(), S_IFDIR) && present(it->path() / ".git")) {
        it.disable_recursion_pending();  // another repository
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::optional<fs::path> any(bool files, bool folders) {
    auto paths = all(files, folders);
    if (paths.empty()) return std::nullopt;
    return paths[pick(static_cast<int>(paths.size()))];
  }
  std::optional<fs::path> any_file() { return any(true, false); }
  fs::path folder() {
    auto f = any(false, true);
    return f && chance(80) ? *f : root_;
  }
  bool run(std::vector<std::string> args) { return try_git(root_, std::move(args)).exit_code == 0; }

  // One change, described; empty when the one picked does not fit the tree.
  std::string change() {
    try {
      return try_change();
    } catch (const fs::filesystem_error&) {
      return "";
    }
  }

 private:
  std::string try_change() {
    const std::time_t past = std::time(nullptr) - 50000;
    switch (pick(24)) {
      case 0:
      case 1:
        if (auto f = any_file(); f && is_kind(*f, S_IFREG)) {
          write_file(*f, content() + "edited\n");
          return "edit " + rel(root_, *f);
        }
        break;
      case 2:  // same size and time stamp: only the content can tell
        if (auto f = any_file(); f && is_kind(*f, S_IFREG) && !settings.trust_ctime) {
          std::string text = read_file(*f);
          if (text.empty()) break;
          struct stat st;
          ::lstat(f->c_str(), &st);
          text[0] = text[0] == 'l' ? 'L' : 'l';
          write_file(*f, text);
          set_mtime(*f, st.st_mtim.tv_sec);
          return "rewrite in place " + rel(root_, *f);
        }
        break;
      case 3:  // a racy rewrite: staged, then rewritten at once with the same size
        if (auto f = any_file(); f && is_kind(*f, S_IFREG)) {
          std::string text = read_file(*f);
          if (text.empty() || !run({"add", "--", rel(root_, *f)})) break;
          text.back() = text.back() == '\n' ? '!' : '\n';
          write_file(*f, text);
          return "racy rewrite " + rel(root_, *f);
        }
        break;
      case 4:
        if (auto f = any(true, true)) {
          fs::remove_all(*f);
          return "remove " + rel(root_, *f);
        }
        break;
      case 5:
        if (auto f = any_file()) {
          fs::remove(*f);
          write_file(*f / name(), content());
          return "file to folder " + rel(root_, *f);
        }
        break;
      case 6:
        if (auto f = any(false, true)) {
          fs::remove_all(*f);
          write_file(*f, content());
          return "folder to file " + rel(root_, *f);
        }
        break;
      case 7:
        if (auto f = any(true, true)) {
          fs::remove_all(*f);
          fs::create_symlink(chance(50) ? "nowhere" : "../x", *f);
          return "to a link " + rel(root_, *f);
        }
        break;
      case 8:
        if (auto f = any_file(); f && is_kind(*f, S_IFLNK)) {
          const std::string was = fs::read_symlink(*f).string();
          fs::remove(*f);
          // The same length or another.
          fs::create_symlink(chance(50) ? std::string(was.size(), 'w') : was + "/more", *f);
          return "link retargeted " + rel(root_, *f);
        }
        break;
      case 9: {  // sometimes a folder named .git in another case, which git lists
        const fs::path p = folder() / (chance(10) ? ".GIT" : name());
        if (present(p)) break;
        if (chance(50)) {
          write_file(p, content());
        } else {
          write_file(p / name() / name(), content());
        }
        return "untracked " + rel(root_, p);
      }
      case 10:
        if (auto f = any_file()) {
          const fs::path to = folder() / name();
          if (present(to) || !run({"mv", "--", rel(root_, *f), rel(root_, to)})) break;
          return "staged move " + rel(root_, *f) + " to " + rel(root_, to);
        }
        break;
      case 11:
        if (auto f = any_file()) {
          const bool keep = chance(50);
          if (!run({"rm", "-q", keep ? "--cached" : "-f", "--", rel(root_, *f)})) break;
          return std::string(keep ? "unstaged copy of a staged deletion " : "staged deletion ") +
                 rel(root_, *f);
        }
        break;
      case 12: {
        const fs::path p = chance(50) ? folder() / (name() + ".log") : folder() / "ign" / name();
        write_file(p, "ignored\n");
        return "ignored " + rel(root_, p);
      }
      case 13:
        if (auto f = any_file(); f && is_kind(*f, S_IFREG)) {
          write_file(*f, content() + "staged\n");
          set_mtime(*f, past);
          if (!run({"add", "--", rel(root_, *f)})) break;
          return "staged edit " + rel(root_, *f);
        }
        break;
      case 14: {  // another repository: a work tree, one with only its git folder, a .git file
        const fs::path p = folder() / name();
        if (present(p)) break;
        const int kind = pick(3);
        init_repo(kind == 2 ? root_ / ".git" / "other" / p.filename() : p);
        if (kind == 0) write_file(p / "inner.txt", "nested\n");
        if (kind == 2) {
          fs::create_directories(p);
          write_file(
              p / ".git",
              "gitdir: " + (root_ / ".git" / "other" / p.filename() / ".git").string() + "\n");
        }
        return "nested repository " + rel(root_, p);
      }
      case 15:
        if (auto f = any_file()) {
          if (!run({"update-index", "--skip-worktree", "--", rel(root_, *f)})) break;
          if (chance(50)) {
            fs::remove(*f);
          } else if (is_kind(*f, S_IFREG)) {
            write_file(*f, content() + "hidden\n");
          }
          return "skip-worktree " + rel(root_, *f);
        }
        break;
      case 16:
        if (auto f = any_file()) {
          if (!run({"update-index", "--assume-unchanged", "--", rel(root_, *f)})) break;
          if (chance(50)) {
            fs::remove(*f);
          } else if (is_kind(*f, S_IFREG)) {
            write_file(*f, content() + "assumed\n");
          }
          return "assume-unchanged " + rel(root_, *f);
        }
        break;
      case 17: {
        const fs::path p = folder() / name();
        if (present(p)) break;
        write_file(p, chance(30) ? std::string() : content());
        if (!run({"add", "-N", "--", rel(root_, p)})) break;
        if (chance(25)) fs::remove(p);
        return "intent to add " + rel(root_, p);
      }
      case 18:
        if (auto f = any_file(); f && is_kind(*f, S_IFREG)) {
          if (!run({"rm", "-q", "--cached", "--", rel(root_, *f)}) ||
              !run({"add", "-N", "--", rel(root_, *f)})) {
            break;
          }
          return "intent to add over HEAD's " + rel(root_, *f);
        }
        break;
      case 19:
        if (auto f = any_file(); f && is_kind(*f, S_IFREG)) {
          fs::permissions(*f, fs::perms::owner_exec,
                          chance(50) ? fs::perm_options::add : fs::perm_options::remove);
          return "execute bit " + rel(root_, *f);
        }
        break;
      case 20:
        if (auto f = any_file(); f && is_kind(*f, S_IFREG) && settings.eol_lf) {
          std::string text = read_file(*f);
          std::string crlf;
          for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
          write_file(*f, crlf);
          return "line ends to CRLF " + rel(root_, *f);
        }
        break;
      case 21:
        if (chance(20) && run({"read-tree", "HEAD"})) return "read-tree";
        break;
      case 22: {
        const fs::path p = folder() / ("new" + std::to_string(pick(9)) + ".bin");
        if (present(p)) break;
        write_file(p, std::string("\0\2", 2) + content());
        if (chance(50) && !run({"add", "--", rel(root_, p)})) break;
        return "binary " + rel(root_, p);
      }
      case 23:
        if (auto f = any_file(); f && is_kind(*f, S_IFREG)) {
          write_file(*f, "");
          return "emptied " + rel(root_, *f);
        }
        break;
    }
    return "";
  }

  std::mt19937 rng_;
  fs::path root_;
};

// Every file dated long ago and the index written again, so that entries are not racily clean
// unless a change makes them so.
void settle(const fs::path& r) {
  date_back(r);
  try_git(r, {"update-index", "--really-refresh", "-q"});
}

void apply_settings(const fs::path& r, const Settings& s) {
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
    Generator gen(seed, r);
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
  Generator gen(4242, origin);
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
  Generator changes(99, clone);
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
