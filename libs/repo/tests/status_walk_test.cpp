#include "status_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "classify.hpp"
#include "git.hpp"
#include "git_view.hpp"
#include "head_tree.hpp"
#include "patch.hpp"
#include "status_lists.hpp"
#include "status_read.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::git;  // the engine has a namespace of that name
using brisenvolt::testing::same_lines;
using testing::git_porcelain;
using testing::Lines;

const WalkOptions kLibgit2{.core = false};

std::string describe(const StatusFile& f) {
  return f.path + "@" + git::oid_hex(f.id).substr(0, 12) + ":" + std::to_string(f.mode);
}

// Every field of every entry, in list order, so that two lists compare line by line.
Lines describe(const std::vector<StatusEntry>& entries) {
  Lines out;
  for (const auto& e : entries) {
    std::string line = std::to_string(e.status);
    for (const auto* d : {&e.head_to_index, &e.index_to_workdir}) {
      line += *d ? " [" + std::to_string((*d)->kind) + " " + describe((*d)->old_file) + " -> " +
                       describe((*d)->new_file) + "]"
                 : " [-]";
    }
    out.push_back(line);
  }
  return out;
}

// The list in the form of `git status --porcelain=v2`: "1 XY path", "u path" and "? path".
Lines as_porcelain(const std::vector<StatusEntry>& entries) {
  Lines out;
  for (const auto& e : entries) {
    const unsigned s = e.status;
    const std::string& path =
        e.index_to_workdir ? e.index_to_workdir->new_file.path : e.head_to_index->new_file.path;
    if ((s & GIT_STATUS_CONFLICTED) != 0) {
      out.push_back("u " + path);
      continue;
    }
    const char x = (s & GIT_STATUS_INDEX_NEW)          ? 'A'
                   : (s & GIT_STATUS_INDEX_MODIFIED)   ? 'M'
                   : (s & GIT_STATUS_INDEX_DELETED)    ? 'D'
                   : (s & GIT_STATUS_INDEX_TYPECHANGE) ? 'T'
                                                       : '.';
    const char y = (s & GIT_STATUS_WT_MODIFIED)     ? 'M'
                   : (s & GIT_STATUS_WT_DELETED)    ? 'D'
                   : (s & GIT_STATUS_WT_TYPECHANGE) ? 'T'
                                                    : '.';
    if (x != '.' || y != '.') out.push_back(std::string("1 ") + x + y + " " + path);
    if ((s & GIT_STATUS_WT_NEW) != 0) out.push_back("? " + path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// git does not list the untracked contents of a folder that stands where the index has a file
// (until the file's deletion is staged); libgit2 lists the folder, the core does not.
Lines without_folders_over_index_files(Lines lines) {
  std::erase_if(lines, [&](const std::string& l) {
    if (!l.starts_with("? ") || !l.ends_with('/')) return false;
    const std::string file = l.substr(2, l.size() - 3);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& o) {
      return o.starts_with("1 ") && o[3] == 'D' && o.substr(5) == file;
    });
  });
  return lines;
}

// git lists an untracked folder that holds nothing but another repository's git folder; libgit2
// takes it for empty, the core does not.
Lines without_bare_nested_repositories(const fs::path& repo, Lines lines) {
  std::erase_if(lines, [&](const std::string& l) {
    if (!l.starts_with("? ") || !l.ends_with('/')) return false;
    const fs::path folder = repo / l.substr(2, l.size() - 3);
    std::error_code ec;
    bool only_git = false;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->path().filename() != ".git") return false;
      only_git = true;
    }
    return only_git;
  });
  return lines;
}

std::string json_of(const std::expected<RepoStatus, EngineError>& s) {
  if (!s) return display(s.error());
  json::Writer w;
  write_repo_status(w, *s);
  return w.take();
}

std::string json_of(const std::expected<RepoDiff, EngineError>& d) {
  if (!d) return display(d.error());
  json::Writer w;
  write_repo_diff(w, *d);
  return w.take();
}

// The records of the two diffs over the whole tree, with no path list, keyed by lossy path; a
// record of read_repo_diff for a path must be the one of these.
std::map<std::string, FileChange> whole_records(git_repository* repo, bool staged) {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags = 0x108;
  git_diff* raw = nullptr;
  auto head = head_tree(repo);
  EXPECT_TRUE(head);
  const int rc =
      staged ? git_diff_tree_to_index(&raw, repo, head ? head->get() : nullptr, nullptr, &opts)
             : git_diff_index_to_workdir(&raw, repo, nullptr, &opts);
  EXPECT_EQ(rc, 0);
  git::Diff diff(raw);
  std::map<std::string, FileChange> out;
  if (auto records = collect_file_diffs(diff.get())) {
    for (auto& [key, record] : *records) out.emplace(record.path, std::move(record));
  }
  return out;
}

void expect_whole_records(const fs::path& r, const RepoDiff& d) {
  auto repo = git::open_repo(r.string());
  ASSERT_TRUE(repo);
  const auto staged = whole_records(repo->get(), true);
  const auto unstaged = whole_records(repo->get(), false);
  for (const auto& [list, records] :
       {std::pair{&d.staged, &staged}, std::pair{&d.unstaged, &unstaged}}) {
    for (const auto& c : *list) {
      const auto it = records->find(c.path);
      if (it != records->end()) {
        EXPECT_EQ(c, it->second) << c.path;
      }
    }
  }
}

bool is_file(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string rel(const fs::path& root, const fs::path& p) {
  return p.lexically_relative(root).string();
}

// Names that extend one another, differ in case, reach past ASCII, folders beside files named
// after them; and, less often, names that read as patterns or hold blanks, which no walk is cut at.
const char* const kNames[] = {"x",    "x-1", "x.c",    "x0", "X",   "x\xc3\xa9", "x\xff",
                              "hash", "h.c", "hash.h", "y",  "y.y", "yy",        "ign"};
const char* const kOddNames[] = {"a b", "z[1]", "q*", "b\\s", "#h", "!n", "trail "};

class Generator {
 public:
  Generator(unsigned seed, fs::path root) : rng_(seed), root_(std::move(root)) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string name() {
    std::string n =
        chance(15) ? kOddNames[pick(std::size(kOddNames))] : kNames[pick(std::size(kNames))];
    if (chance(25)) n += std::to_string(pick(3));
    return n;
  }
  std::string content() {
    std::string text;
    for (int i = pick(6); i >= 0; --i) text += "line " + std::to_string(pick(1000)) + "\n";
    return text;
  }

  // A tree of folders of uneven sizes, some deep, some holding folders only.
  void grow(const fs::path& dir, int depth, int& budget) {
    const int count = 2 + pick(depth == 0 ? 10 : 7);
    const bool folders_only = depth < 3 && chance(25);
    for (int i = 0; i < count && budget > 0; ++i) {
      const fs::path p = dir / name();
      if (present(p)) continue;
      if (depth < 4 && (folders_only || chance(60 - depth * 12))) {
        fs::create_directories(p);
        grow(p, depth + 1, budget);
      } else {
        write_file(p, content());
        --budget;
      }
    }
  }

  // Something in the work tree: a file, or a folder, or anything.
  std::vector<fs::path> all(bool files, bool folders) {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
      if (it->path().filename() == ".git") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->path() == root_ / ".gitignore") continue;
      if ((files && is_file(it->path())) || (folders && is_folder(it->path()))) {
        out.push_back(it->path());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::optional<fs::path> any(bool files, bool folders) {
    auto paths = all(files, folders);
    if (paths.empty()) return std::nullopt;
    return paths[pick(paths.size())];
  }
  fs::path folder() {
    auto f = any(false, true);
    return f && chance(80) ? *f : root_;
  }

  // One change of the kinds a user or an agent makes, described for the failure message; empty
  // when the one picked does not fit the tree.
  std::string change(bool trust_ctime) {
    try {
      return try_change(trust_ctime);
    } catch (const fs::filesystem_error&) {
      return "";
    }
  }

 private:
  std::string try_change(bool trust_ctime) {
    const std::time_t past = std::time(nullptr) - 50000;
    switch (pick(13)) {
      case 0:
        if (auto f = any(true, false)) {
          write_file(*f, content() + "edited\n");
          return "edit " + rel(root_, *f);
        }
        break;
      case 1:  // same size, same time stamp: only a content check can tell
        if (auto f = any(true, false); f && !trust_ctime) {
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
      case 2:
        if (auto f = any(true, true)) {
          fs::remove_all(*f);
          return "remove " + rel(root_, *f);
        }
        break;
      case 3:
        if (auto f = any(true, false)) {
          fs::remove(*f);
          const fs::path inner = *f / name();
          write_file(inner, content());
          return "file to folder " + rel(root_, inner);
        }
        break;
      case 4:
        if (auto f = any(false, true)) {
          fs::remove_all(*f);
          write_file(*f, content());
          return "folder to file " + rel(root_, *f);
        }
        break;
      case 5:
        if (auto f = any(true, true)) {
          fs::remove_all(*f);
          // Dangling: git and libgit2 disagree on paths through a loop of links, and on a link
          // to a folder that a folder-only ignore rule names.
          fs::create_symlink(chance(50) ? "nowhere" : "../nowhere", *f);
          return "to a link " + rel(root_, *f);
        }
        break;
      case 6: {
        const fs::path p = folder() / name();
        if (present(p)) break;
        if (chance(50)) {
          write_file(p, content());
        } else {
          write_file(p / name() / name(), content());
        }
        return "untracked " + rel(root_, p);
      }
      case 7:
        if (auto f = any(true, false)) {
          const fs::path to = folder() / name();
          if (present(to)) break;
          if (try_git(root_, {"mv", "--", rel(root_, *f), rel(root_, to)}).exit_code != 0) {
            break;
          }
          return "staged move " + rel(root_, *f) + " to " + rel(root_, to);
        }
        break;
      case 8:
        if (auto f = any(true, false)) {
          const bool keep = chance(50);
          if (try_git(root_, {"rm", "-q", keep ? "--cached" : "-f", "--", rel(root_, *f)})
                  .exit_code != 0) {
            break;
          }
          return std::string(keep ? "unstaged copy of a staged deletion " : "staged deletion ") +
                 rel(root_, *f);
        }
        break;
      case 9: {
        const fs::path p = chance(50) ? folder() / (name() + ".log") : folder() / "ign" / name();
        write_file(p, "ignored\n");
        return "ignored " + rel(root_, p);
      }
      case 10:
        if (auto f = any(true, false)) {
          write_file(*f, content() + "staged\n");
          set_mtime(*f, past);
          if (try_git(root_, {"add", "--", rel(root_, *f)}).exit_code != 0) break;
          return "staged edit " + rel(root_, *f);
        }
        break;
      case 11:  // an index entry that the index file is not older than, hashed again
        if (auto f = any(true, false); f && chance(40)) {
          const std::time_t future = std::time(nullptr) + 100000;
          set_mtime(*f, future);
          if (try_git(root_, {"add", "--", rel(root_, *f)}).exit_code != 0) break;
          if (!trust_ctime) {
            std::string text = read_file(*f);
            if (!text.empty()) text[0] = text[0] == 'l' ? 'L' : 'l';
            write_file(*f, text);
            set_mtime(*f, future);
          }
          return "racily clean " + rel(root_, *f);
        }
        break;
      case 12: {
        const fs::path p = folder() / name();
        if (present(p)) break;
        init_repo(p);
        commit_files(p, {{"inner.txt", "nested\n"}});
        return "nested repository " + rel(root_, p);
      }
    }
    return "";
  }

  std::mt19937 rng_;
  fs::path root_;
};

// The seeds of one part of the test: BRISENVOLT_WALK_SEED runs that one alone (in the first part),
// BRISENVOLT_WALK_SEEDS sets how many each part tries. Parts keep each test short on a busy
// machine.
constexpr unsigned kParts = 20;
std::vector<unsigned> seeds(unsigned part) { return seeds_of_part(part, "BRISENVOLT_WALK", 10); }

class RandomTrees : public ::testing::TestWithParam<unsigned> {};

// The status core gives git's list for generated trees, entry by entry, and libgit2's list where
// that is git's; the change lists' records are those of the two diffs over the whole tree.
TEST_P(RandomTrees, CoreGivesTheAnswerOfGitAndOfLibgit2) {
  const auto all = seeds(GetParam());
  std::size_t by_core = 0;
  for (const unsigned seed : all) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (BRISENVOLT_WALK_SEED=" + std::to_string(seed) +
                 " runs it alone)");
    TempDir dir;
    const fs::path& r = dir.path();
    Generator gen(seed, r);
    init_repo(r);
    const bool trust_ctime = gen.chance(50);
    if (!trust_ctime) git(r, {"config", "core.trustctime", "false"});
    write_file(r / ".gitignore", "*.log\nign/\n");
    int budget = 60 + gen.pick(240);
    gen.grow(r, 0, budget);
    date_back(r);
    git(r, {"add", "-A"});
    git(r, {"commit", "-q", "-m", "seed"});
    std::string changes;
    for (int i = gen.pick(12); i >= 0; --i) changes += gen.change(trust_ctime) + "; ";
    SCOPED_TRACE("changes: " + changes);

    auto repo = git::open_repo(dir.str());
    ASSERT_TRUE(repo);
    WalkStats stats;
    const WalkOptions core{.stats = &stats};
    auto libgit2 = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, kLibgit2);
    auto listed = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, core);
    ASSERT_TRUE(libgit2 && listed);
    by_core += stats.core ? 1 : 0;
    const Lines from_git = git_porcelain(r);
    EXPECT_TRUE(same_lines(as_porcelain(*listed), from_git))
        << (stats.core ? "core" : "libgit2, as the core refused: " + stats.refused) << ", then git";
    EXPECT_TRUE(same_lines(without_folders_over_index_files(as_porcelain(*libgit2)),
                           without_bare_nested_repositories(r, from_git)))
        << "libgit2, then git";
    const auto diff = read_repo_diff(dir.str(), core);
    ASSERT_TRUE(diff);
    expect_whole_records(r, *diff);
    if (as_porcelain(*libgit2) == from_git) {
      EXPECT_TRUE(same_lines(describe(*libgit2), describe(*listed))) << "libgit2, then the core";
      EXPECT_EQ(json_of(diff), json_of(read_repo_diff(dir.str(), kLibgit2)));
    }
    EXPECT_EQ(json_of(read_repo_status(dir.str(), kLibgit2)),
              json_of(read_repo_status(dir.str(), core)));
  }
  // Otherwise the part would prove little about the core; one seed run alone may be refused.
  if (all.size() > 1) {
    EXPECT_GE(by_core, 1u) << "the core listed none of " << all.size() << " trees";
  }
  std::cout << by_core << " of " << all.size() << " trees were listed by the core\n";
}

INSTANTIATE_TEST_SUITE_P(WalkStatus, RandomTrees, ::testing::Range(0u, kParts));

// What the generator does not make: a conflict, a tree without a first commit, and settings
// under which the core does not answer.
TEST(WalkStatus, FixedCases) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool by_core;
  };
  auto tree = [](const fs::path& r) {
    for (int d = 0; d < 6; ++d) {
      for (int i = 0; i < 10; ++i) {
        write_file(r / ("d" + std::to_string(d)) / ("f" + std::to_string(i)), "f\n");
      }
    }
    write_file(r / "top", "t\n");
    date_back(r);
  };
  const Case cases[] = {
      {"conflict after a merge",
       [&](const fs::path& r) {
         tree(r);
         git(r, {"add", "-A"});
         git(r, {"commit", "-q", "-m", "base"});
         git(r, {"switch", "-q", "-c", "side"});
         commit_files(r, {{"d1/f1", "side\n"}, {"top", "side\n"}});
         git(r, {"switch", "-q", "main"});
         commit_files(r, {{"d1/f1", "main\n"}, {"top", "main\n"}});
         try_git(r, {"merge", "-q", "side"});
       },
       false},
      {"no first commit",
       [&](const fs::path& r) {
         tree(r);
         git(r, {"add", "-A"});
         write_file(r / "d2/new", "n\n");
       },
       true},
      {"names compared without case",
       [&](const fs::path& r) {
         git(r, {"config", "core.ignorecase", "true"});
         tree(r);
         git(r, {"add", "-A"});
         git(r, {"commit", "-q", "-m", "base"});
         write_file(r / "d3/f3", "changed\n");
       },
       false},
      {"an entry that the index is not older than",
       [&](const fs::path& r) {
         tree(r);
         git(r, {"add", "-A"});
         git(r, {"commit", "-q", "-m", "base"});
         set_mtime(r / "top", std::time(nullptr) + 100000);
         git(r, {"add", "top"});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    c.make(dir.path());
    auto repo = git::open_repo(dir.str());
    ASSERT_TRUE(repo);
    WalkStats stats;
    const WalkOptions core{.stats = &stats};
    auto libgit2 = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, kLibgit2);
    auto listed = walk_status(repo->get(), GIT_STATUS_OPT_INCLUDE_UNTRACKED, core);
    ASSERT_TRUE(libgit2 && listed);
    EXPECT_EQ(stats.core, c.by_core) << stats.refused;
    EXPECT_TRUE(same_lines(describe(*libgit2), describe(*listed)));
    EXPECT_TRUE(same_lines(as_porcelain(*listed), git_porcelain(dir.path())));
    EXPECT_EQ(json_of(read_repo_diff(dir.str(), kLibgit2)),
              json_of(read_repo_diff(dir.str(), core)));
  }
}

// Hundreds of changed files: their patches are printed in parts, which must give the records of
// one whole diff, next to names that extend one another.
TEST(WalkStatus, ManyChangesArePrintedInParts) {
  TempDir dir;
  const fs::path& r = dir.path();
  init_repo(r);
  const char* const folders[] = {"x", "x.c", "x-1", "X", "x\xc3\xa9", "hash"};
  for (const char* f : folders) {
    for (int i = 0; i < 60; ++i) write_file(r / f / ("f" + std::to_string(i)), "one\ntwo\n");
  }
  write_file(r / "x.h", "top\n");
  date_back(r);
  git(r, {"add", "-A"});
  git(r, {"commit", "-q", "-m", "seed"});
  for (const char* f : folders) {
    for (int i = 0; i < 60; ++i) {
      const fs::path p = r / f / ("f" + std::to_string(i));
      if (i % 15 == 1) {
        fs::remove(p);
        fs::create_symlink("nowhere", p);
      } else if (i % 15 == 2) {
        fs::remove(p);
      } else {
        write_file(p, "one\nchanged\n");
      }
    }
  }
  write_file(r / "x.h", "changed\n");
  write_file(r / "hash" / "new", "untracked\n");

  auto repo = git::open_repo(dir.str());
  ASSERT_TRUE(repo);
  WalkStats stats;
  const auto diff = read_repo_diff(dir.str(), {.stats = &stats});
  ASSERT_TRUE(diff);
  ASSERT_TRUE(stats.core) << "the core refused, so nothing is shown: " << stats.refused;
  EXPECT_EQ(diff->unstaged.size(), 6u * 60 + 1);
  EXPECT_EQ(json_of(diff), json_of(read_repo_diff(dir.str(), kLibgit2)));
  expect_whole_records(r, *diff);
}

}  // namespace
}  // namespace brisenvolt::repo
