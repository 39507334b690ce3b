#include "status_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "classify.hpp"
#include "git.hpp"
#include "git_view.hpp"
#include "head_tree.hpp"
#include "patch.hpp"
#include "random_tree.hpp"
#include "status_lists.hpp"
#include "status_read.hpp"
#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using brisenvolt::testing::git;  // the engine has a namespace of that name
using brisenvolt::testing::same_lines;
using testing::Change;
using testing::git_porcelain;
using testing::Lines;
using testing::RandomTree;
using testing::TreeMix;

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

// Names that extend one another, differ in case, reach past ASCII, folders beside files named
// after them; and, less often, names that read as patterns or hold blanks, which no walk is cut at.
const char* const kNames[] = {"x",    "x-1", "x.c",    "x0", "X",   "x\xc3\xa9", "x\xff",
                              "hash", "h.c", "hash.h", "y",  "y.y", "yy",        "ign"};
const char* const kOddNames[] = {"a b", "z[1]", "q*", "b\\s", "#h", "!n", "trail "};

// Beside the common changes, an entry made racily clean. Changes reach into the repositories made
// inside; libgit2's list is checked too, so the trees keep out what libgit2 lists otherwise.
const Change kExtraChanges[] = {Change::RacilyClean};
const TreeMix kMix{.names = kNames,
                   .odd_names = kOddNames,
                   .extra_changes = kExtraChanges,
                   .folder_percent = 60,
                   .folders_only_percent = 25,
                   .enter_nested_repositories = true};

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
    RandomTree gen(seed, r, kMix);
    init_repo(r);
    const bool trust_ctime = gen.chance(50);
    gen.settings.trust_ctime = trust_ctime;
    if (!trust_ctime) git(r, {"config", "core.trustctime", "false"});
    write_file(r / ".gitignore", "*.log\nign/\n");
    int budget = 60 + gen.pick(240);
    gen.grow(r, 0, budget);
    date_back(r);
    git(r, {"add", "-A"});
    git(r, {"commit", "-q", "-m", "seed"});
    std::string changes;
    for (int i = gen.pick(12); i >= 0; --i) changes += gen.change() + "; ";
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
