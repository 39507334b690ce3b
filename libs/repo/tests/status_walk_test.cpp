#include "status_walk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "classify.hpp"
#include "fixture.hpp"
#include "git.hpp"
#include "status_read.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;
using testing::commit_files;
using testing::git;
using testing::init_repo;
using testing::TempDir;
using testing::write_file;

using Lines = std::vector<std::string>;

std::string describe(const StatusFile& f) {
  return f.path + "@" + git::oid_hex(f.id).substr(0, 12) + ":" + std::to_string(f.mode);
}

// Every field of every entry, in list order, so that two lists compare line by line.
Lines describe(const std::vector<StatusEntry>& entries) {
  Lines out;
  for (const auto& e : entries) {
    std::string line = std::to_string(e.status);
    for (const auto* d : {&e.head_to_index, &e.index_to_workdir}) {
      line +=
          *d ? " [" + describe((*d)->old_file) + " -> " + describe((*d)->new_file) + "]" : " [-]";
    }
    out.push_back(line);
  }
  return out;
}

Lines describe(const ClassifiedStatus& s) {
  Lines out;
  for (const auto& e : s.entries) {
    out.push_back(e.path + "|" + e.raw_path + "|" + e.label + "|" + std::to_string(e.staged) +
                  std::to_string(e.unstaged) + std::to_string(e.untracked) +
                  std::to_string(e.conflicted));
  }
  for (const auto& p : s.raw_paths) out.push_back("path " + p);
  for (const auto& id : s.objects) out.push_back("object " + git::oid_hex(id));
  return out;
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

// A few hundred files in folders of very different sizes, so that the split has to cut into the
// big folder, with names at the top next to folders of nearly the same name.
void seed(const fs::path& r) {
  init_repo(r);
  for (int i = 0; i < 400; ++i) {
    write_file(r / "big" / ("s" + std::to_string(i % 8)) / ("f" + std::to_string(i) + ".txt"),
               "big " + std::to_string(i) + "\nsecond line\nthird line\n");
  }
  for (int d = 0; d < 6; ++d) {
    for (int i = 0; i < 20; ++i) {
      write_file(r / ("d" + std::to_string(d)) / ("f" + std::to_string(i) + ".txt"),
                 "file " + std::to_string(d) + "/" + std::to_string(i) + "\nmore text here\n");
    }
  }
  for (const char* name : {"x", "x.txt", "x-y", "z[1]*.txt", "back\\slash", "a\xff", "a\xfe"}) {
    write_file(r / name, std::string("top ") + name + "\n");
  }
  write_file(r / ".gitignore", "*.log\nbuild/\n");
  write_file(r / "d1" / ".gitignore", "local-*\n");
  git(r, {"add", "-A"});
  git(r, {"commit", "-q", "-m", "seed"});
}

void move(const fs::path& r, const std::string& from, const std::string& to) {
  fs::create_directories((r / to).parent_path());
  fs::rename(r / from, r / to);
}

// A file's text rewritten whole, so that rename detection breaks the modification apart.
const std::string kRewrite = "entirely\ndifferent\ncontent\nnow\nwith\nmore\nlines\n";

struct Case {
  const char* name;
  std::function<void(const fs::path&)> change;
  bool splits = true;
};

const Case kCases[] = {
    {"clean", [](const fs::path&) {}},
    {"edits, deletions and untracked files in several parts",
     [](const fs::path& r) {
       write_file(r / "big/s0/f0.txt", "changed\n");
       write_file(r / "big/s7/f399.txt", "changed\n");
       write_file(r / "d3/f1.txt", "changed\n");
       fs::remove(r / "d5/f2.txt");
       fs::remove(r / "x.txt");
       write_file(r / "new-top.txt", "n\n");
       write_file(r / "big/s3/new.txt", "n\n");
       write_file(r / "fresh/inner/file.txt", "a folder that is all new\n");
       write_file(r / "build/out.log", "ignored\n");
       write_file(r / "d1/local-notes", "ignored by the folder's own rules\n");
       write_file(r / "only-ignored/a.log", "a folder of ignored files is not listed\n");
       git(r, {"add", "d3/f1.txt"});
       write_file(r / "d3/f1.txt", "changed again\n");
     }},
    {"staged renames across parts",
     [](const fs::path& r) {
       git(r, {"mv", "big/s0/f8.txt", "d4/from-big.txt"});
       git(r, {"mv", "d0/f3.txt", "big/s5/from-d0.txt"});
       git(r, {"mv", "x", "d2/x-moved"});
       // Moved and edited: paired while similar enough.
       git(r, {"mv", "d1/f4.txt", "d5/f4-edited.txt"});
       write_file(r / "d5/f4-edited.txt", "file 1/4\nmore text here\nand a line\n");
       git(r, {"add", "d5/f4-edited.txt"});
       // Copied under a new name and the old one removed from the index only: the old
       // name is untracked again.
       fs::copy_file(r / "d2/f9.txt", r / "big/s1/copy.txt");
       git(r, {"rm", "-q", "--cached", "d2/f9.txt"});
       git(r, {"add", "big/s1/copy.txt"});
     }},
    {"rewrites that rename detection may break",
     [](const fs::path& r) {
       write_file(r / "d0/f0.txt", kRewrite);
       write_file(r / "big/s2/f2.txt", "file 0/0\nmore text here\n");
       git(r, {"add", "d0/f0.txt", "big/s2/f2.txt"});
       write_file(r / "d4/f4.txt", kRewrite);
     }},
    {"work-tree moves are a deletion and an untracked file",
     [](const fs::path& r) {
       move(r, "big/s1/f1.txt", "d0/moved.txt");
       move(r, "d2/f2.txt", "newdir/f2.txt");
       move(r, "d3/f3.txt", "d3/f3-renamed.txt");
     }},
    {"types change between file, folder and link",
     [](const fs::path& r) {
       fs::remove(r / "x");
       write_file(r / "x" / "now-a-folder.txt", "f\n");
       fs::remove_all(r / "d5");
       write_file(r / "d5", "a file where a folder was\n");
       fs::remove_all(r / "d4");
       fs::create_directory_symlink("d3", r / "d4");
       fs::remove(r / "x-y");
       fs::create_symlink("x.txt", r / "x-y");
     }},
    // Where the index and HEAD disagree on whether a name is a file or a folder, a path list
    // cannot name it safely: a walk that would have to cut there is not split.
    {"a file and a folder that swapped kinds in the index, at the top",
     [](const fs::path& r) {
       git(r, {"rm", "-q", "-r", "x", "d1"});
       for (int i = 0; i < 60; ++i) write_file(r / "x" / ("f" + std::to_string(i)), "f\n");
       write_file(r / "d1", "a file now\n");
       git(r, {"add", "x", "d1"});
     },
     false},
    {"a file that became a folder in the index, inside a folder that is cut",
     [](const fs::path& r) {
       git(r, {"rm", "-q", "big/s2/f2.txt"});
       for (int i = 0; i < 60; ++i) write_file(r / "big/s2/f2.txt" / std::to_string(i), "f\n");
       git(r, {"add", "big"});
     },
     false},
    {"a file that became a folder in the index, inside a folder walked whole",
     [](const fs::path& r) {
       git(r, {"rm", "-q", "d0/f5.txt"});
       write_file(r / "d0/f5.txt/inner", "f\n");
       git(r, {"add", "d0"});
     }},
    {"names that are patterns or not UTF-8",
     [](const fs::path& r) {
       write_file(r / "z[1]*.txt", "changed\n");
       write_file(r / "back\\slash", "changed\n");
       write_file(r / "a\xff", "changed\n");
       write_file(r / "a\xfe", "changed too\n");
       write_file(r / "zz[1]*.txt", "new\n");
       git(r, {"add", "--", "a\xfe"});
     }},
    {"hundreds of changes, enough to split the diffs too",
     [](const fs::path& r) {
       for (int i = 0; i < 400; i += 1) {
         write_file(r / "big" / ("s" + std::to_string(i % 8)) / ("f" + std::to_string(i) + ".txt"),
                    i % 3 == 0 ? kRewrite : "big " + std::to_string(i) + "\nedited\n");
       }
       for (int i = 0; i < 20; ++i) write_file(r / "d2" / ("n" + std::to_string(i)), "n\n");
       git(r, {"add", "big/s1", "d2"});
       write_file(r / "big/s1/f1.txt", "staged and changed again\n");
       fs::remove(r / "big/s5/f5.txt");
       fs::remove(r / "d0/f0.txt");
       fs::create_symlink("f1.txt", r / "d0/f0.txt");
       write_file(r / "a\xff", "changed\n");
       write_file(r / "a\xfe", "changed too\n");
     }},
    {"nested repository and conflict",
     [](const fs::path& r) {
       init_repo(r / "d2" / "nested");
       commit_files(r / "d2" / "nested", {{"n.txt", "n\n"}});
       git(r, {"switch", "-q", "-c", "side"});
       commit_files(r, {{"d1/f1.txt", "side\n"}, {"big/s4/f4.txt", "side\n"}});
       git(r, {"switch", "-q", "main"});
       commit_files(r, {{"d1/f1.txt", "main\n"}, {"big/s4/f4.txt", "main\n"}});
       testing::try_git(r, {"merge", "-q", "side"});
     }},
};

// The split walk must give the list that one walk gives, entry for entry, in the same order.
TEST(WalkStatus, SplitWalkGivesTheListOfOneWalk) {
  const WalkOptions one{.threads = 1};
  const WalkOptions split{.threads = 4, .split_from = 1};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    seed(dir.path());
    c.change(dir.path());
    auto repo = git::open_repo(dir.str());
    ASSERT_TRUE(repo);

    const auto parts = split_work_tree(repo->get(), split);
    if (c.splits) {
      ASSERT_GE(parts.size(), 2u);
    } else {
      EXPECT_TRUE(parts.empty());
    }
    std::set<std::string> seen;
    for (const auto& part : parts) {
      for (const auto& p : part) EXPECT_TRUE(seen.insert(p).second) << "listed twice: " << p;
    }

    for (const unsigned int flags : {0x1u, 0x81u}) {
      SCOPED_TRACE(flags);
      auto whole = walk_status(repo->get(), flags, one);
      auto parted = walk_status(repo->get(), flags, split);
      ASSERT_TRUE(whole && parted);
      if (flags == 0x1u) {
        // Without renames libgit2 keeps the two diffs' order; only the set is promised.
        auto a = describe(*whole), b = describe(*parted);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
      } else {
        EXPECT_EQ(describe(*whole), describe(*parted));
      }
    }
    auto whole = classify_status(repo->get(), one);
    auto parted = classify_status(repo->get(), split);
    ASSERT_TRUE(whole && parted);
    EXPECT_EQ(describe(*whole), describe(*parted));

    // And so the answers of the two commands, to the byte.
    EXPECT_EQ(json_of(read_repo_status(dir.str(), one)),
              json_of(read_repo_status(dir.str(), split)));
    EXPECT_EQ(json_of(read_repo_diff(dir.str(), one)), json_of(read_repo_diff(dir.str(), split)));
  }
}

TEST(WalkStatus, SmallIndexOrOneThreadIsOneWalk) {
  TempDir dir;
  seed(dir.path());
  auto repo = git::open_repo(dir.str());
  ASSERT_TRUE(repo);
  EXPECT_TRUE(split_work_tree(repo->get(), {.threads = 4}).empty());
  EXPECT_TRUE(split_work_tree(repo->get(), {.threads = 1, .split_from = 1}).empty());
  EXPECT_GE(split_work_tree(repo->get(), {.threads = 4, .split_from = 1}).size(), 2u);
}

}  // namespace
}  // namespace brisenvolt::repo
