/*
 * Checks read_repo_diff, which reads the repository at a path into a RepoDiff of four FileChange
 * lists (staged, unstaged, untracked, conflicted). It also checks write_repo_diff and
 * write_change_counts, which turn those values into compact JSON. Each test builds a throwaway
 * repository with the shared helpers and git itself, reads it, and compares the lists through
 * summary strings, the JSON text or the patch text. The move cases also compare the listed paths
 * with git's own porcelain status, so the lists must match git's view of the index and the work
 * tree.
 */
#include "brisenvolt/repo/diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;

// A read failure counts as a test failure and shows its displayed message. An empty RepoDiff is
// still returned, so the calling test keeps going and reports its own mismatches instead of
// aborting.
RepoDiff diff_of(const fs::path& p) {
  auto d = read_repo_diff(p.string());
  EXPECT_TRUE(d.has_value()) << (d ? "" : display(d.error()));
  return d.value_or(RepoDiff{});
}

// Writes the whole diff through one Writer and takes its text, which gives the exact JSON string
// the tests compare against.
std::string json_of(const RepoDiff& d) {
  json::Writer w;
  write_repo_diff(w, d);
  return w.take();
}

// path:status:additions:deletions, one per record, to compare whole lists at a glance.
std::vector<std::string> summary(const std::vector<FileChange>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) {
    out.push_back(c.path + ":" + c.status + ":" + std::to_string(c.additions) + ":" +
                  std::to_string(c.deletions));
  }
  return out;
}

using Lines = std::vector<std::string>;

// With one commit and no changes, every list is still written and is empty, in the fixed order
// staged, unstaged, untracked, conflicted.
TEST(ReadRepoDiff, CleanRepositoryHasFourEmptyLists) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"a.txt", "a\n"}});
  EXPECT_EQ(json_of(diff_of(dir.path())),
            R"({"staged":[],"unstaged":[],"untracked":[],"conflicted":[]})");
}

// One work tree holding every kind of change at once, so that the lists are checked together.
TEST(ReadRepoDiff, EveryListAndLabel) {
  TempDir dir;
  const auto& r = dir.path();
  make_changed_tree(r);

  // A path can sit in more than one list. mod.txt is staged and then changed again. again.txt is a
  // staged deletion that is also untracked, because the file exists again in the work tree.
  const auto d = diff_of(r);
  EXPECT_EQ(summary(d.staged),
            (Lines{".gitignore:modified:1:0", "again-new.txt:added:1:0", "again.txt:deleted:0:1",
                   "mod.txt:modified:1:0", "new.txt:added:2:0", "old.txt:deleted:0:2",
                   "renamed.txt:added:2:0", "staged.txt:modified:1:0"}));
  EXPECT_EQ(summary(d.unstaged), (Lines{"gone.txt:deleted:0:3", "mod.txt:modified:1:0",
                                        "mode.sh:modified:0:0", "wt_old.txt:deleted:0:1"}));
  EXPECT_EQ(summary(d.untracked),
            (Lines{"again.txt:untracked:0:0", "ud/:untracked:0:0", "untracked.txt:untracked:0:0",
                   "wt_new.txt:untracked:0:0"}));
  EXPECT_TRUE(d.conflicted.empty());
  // Untracked entries carry no patch text, and the summary above shows their counts are zero.
  for (const auto& c : d.untracked) EXPECT_EQ(c.patch, "");
  // Sorted by bytes, the unstaged list is gone.txt, mod.txt, mode.sh, wt_old.txt, since '.' sorts
  // before 'e'. So index 2 is mode.sh: its record exists with 0:0 counts but has no patch.
  ASSERT_EQ(d.unstaged.size(), 4u);
  EXPECT_EQ(d.unstaged[2].patch, "") << "a mode-only change has no diff record";
}

TEST(ReadRepoDiff, PatchTextIsLibgit2sUnifiedDiff) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"f.txt", "keep\nold\n"}});
  write_file(dir.path() / "f.txt", "keep\nnew\n");
  const auto d = diff_of(dir.path());
  ASSERT_EQ(d.unstaged.size(), 1u);
  const std::string& patch = d.unstaged[0].patch;
  EXPECT_TRUE(patch.starts_with("diff --git a/f.txt b/f.txt\nindex ")) << patch;
  EXPECT_TRUE(patch.ends_with("--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n"))
      << patch;
}

TEST(ReadRepoDiff, LineCountsAndPatchContent) {
  // Each case commits f.txt with before, writes after, and expects one modified record with these
  // counts and with in_patch somewhere in its patch. Lines whose own text starts with "+" or "-"
  // must count as content, not as "+++" or "---" headers. CRLF endings stay in the patch. Bytes
  // that are not valid UTF-8 come out in the lossy form shown. A binary change has no line counts.
  const struct {
    const char* name;
    std::string before;
    std::string after;
    std::uint64_t additions;
    std::uint64_t deletions;
    std::string in_patch;
  } cases[] = {
      {"added line starting with ++", "a\n", "a\n++x\n+y\n", 2, 0, "\n+++x\n++y\n"},
      {"deleted yaml separator", "---\nkey: 1\n", "key: 1\n", 0, 1, "\n----\n"},
      {"deleted line starting with --", "--flag\nx\n", "x\n", 0, 1, "\n---flag\n"},
      {"crlf lines", "a\r\nb\r\n", "a\r\nc\r\nd\r\n", 2, 1, "\n-b\r\n+c\r\n+d\r\n"},
      {"missing final line feed", "a\nb", "a\nc", 1, 1,
       "-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"invalid utf-8 content", "a\n", "a\n\xff\xfe ok\n", 1, 0,
       "\n+\xEF\xBF\xBD\xEF\xBF\xBD ok\n"},
      {"binary file", std::string("\0\1\2", 3), std::string("\0\1\3", 3), 0, 0,
       "Binary files a/f.txt and b/f.txt differ\n"},
  };
  for (const auto& c : cases) {
    // Every failure in this iteration is tagged with the case name, since all cases share the same
    // assertions.
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"f.txt", c.before}});
    write_file(dir.path() / "f.txt", c.after);
    const auto d = diff_of(dir.path());
    ASSERT_EQ(d.unstaged.size(), 1u);
    EXPECT_EQ(d.unstaged[0].status, "modified");
    EXPECT_EQ(d.unstaged[0].additions, c.additions);
    EXPECT_EQ(d.unstaged[0].deletions, c.deletions);
    EXPECT_NE(d.unstaged[0].patch.find(c.in_patch), std::string::npos) << d.unstaged[0].patch;
  }
}

// The line counts come from the whole diff even though the patch text is capped.
TEST(ReadRepoDiff, LongPatchIsCutButCountedWhole) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"big.txt", ""}});
  std::string content;
  // 20000 lines of "line N\n" give a patch far over the cap, and every line counts as an addition.
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\n";
  write_file(dir.path() / "big.txt", content);
  const auto d = diff_of(dir.path());
  ASSERT_EQ(d.unstaged.size(), 1u);
  EXPECT_EQ(d.unstaged[0].additions, 20000u);
  // The patch keeps 50000 bytes and then the 24-byte marker "\n... diff truncated ...\n"
  // (1+3+1+4+1+9+1+3+1 bytes), so its size is exactly 50024.
  EXPECT_EQ(d.unstaged[0].patch.size(), 50000u + 24u);
  EXPECT_TRUE(d.unstaged[0].patch.ends_with("\n... diff truncated ...\n"));
}

TEST(ReadRepoDiff, ConflictedFileIsOnlyInConflicted) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"c.txt", "base\n"}, {"other.txt", "o\n"}});
  // Both branches change c.txt from the same base, so the merge of side into main below must stop
  // with a conflict.
  git(r, {"checkout", "-q", "-b", "side"});
  commit_files(r, {{"c.txt", "side\n"}});
  git(r, {"checkout", "-q", "main"});
  commit_files(r, {{"c.txt", "main\n"}});
  // try_git returns the exit code rather than failing the test, since a conflicting merge exits
  // non-zero.
  EXPECT_NE(testing::try_git(r, {"merge", "-q", "side"}).exit_code, 0);
  const auto d = diff_of(r);
  // The conflicted file shows up in no other list, and its record has zero counts.
  EXPECT_EQ(summary(d.conflicted), (Lines{"c.txt:conflicted:0:0"}));
  EXPECT_TRUE(d.staged.empty());
  EXPECT_TRUE(d.unstaged.empty());
  EXPECT_TRUE(d.untracked.empty());
}

// Without a commit there is no HEAD. The staged list still shows the index entry as an addition,
// and loose files are still listed as untracked.
TEST(ReadRepoDiff, RepositoryWithoutCommits) {
  TempDir dir;
  init_repo(dir.path());
  write_file(dir.path() / "staged.txt", "s\n");
  git(dir.path(), {"add", "staged.txt"});
  write_file(dir.path() / "loose.txt", "l\n");
  const auto d = diff_of(dir.path());
  EXPECT_EQ(summary(d.staged), (Lines{"staged.txt:added:1:0"}));
  EXPECT_EQ(summary(d.untracked), (Lines{"loose.txt:untracked:0:0"}));
}

// A file replaced by a link shows as a deletion and an addition of one path; the record keeps
// the whole text and its counts.
TEST(ReadRepoDiff, FileReplacedByLinkIsOneTypechangeRecord) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"f.txt", "one\ntwo\n"}, {"target.txt", "t\n"}});
  fs::remove(r / "f.txt");
  fs::create_symlink("target.txt", r / "f.txt");
  // A link's content is its target text, so the one record has one added line "target.txt" and the
  // two deleted lines of the old file.
  auto d = diff_of(r);
  ASSERT_EQ(d.unstaged.size(), 1u);
  EXPECT_EQ(summary(d.unstaged), (Lines{"f.txt:typechange:1:2"}));
  EXPECT_NE(d.unstaged[0].patch.find("-one\n-two\n"), std::string::npos) << d.unstaged[0].patch;
  EXPECT_NE(d.unstaged[0].patch.find("+target.txt"), std::string::npos) << d.unstaged[0].patch;

  // Once the link is staged, the same record moves to the staged list and nothing is left
  // unstaged.
  git(r, {"add", "f.txt"});
  d = diff_of(r);
  EXPECT_EQ(summary(d.staged), (Lines{"f.txt:typechange:1:2"}));
  EXPECT_TRUE(d.unstaged.empty());
}

// The paths git's own status puts in each list: X (the index side) and Y (the work tree) of
// each changed entry, and the untracked entries.
struct GitLists {
  Lines staged, unstaged, untracked;
};
// Splits the NUL-separated porcelain v2 output into records, then files each path under the lists
// its status letters mark. All three lists are sorted so they can be compared with
// read_repo_diff's lists.
GitLists git_lists(const fs::path& repo) {
  const std::string out = git(repo, {"status", "--porcelain=v2", "-z", "--no-renames"});
  std::vector<std::string> records;
  // Each record ends at the next NUL. If none follows, the rest of the output is the last record
  // and the loop ends instead of searching from npos.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\0', at);
    records.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  GitLists lists;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& r = records[i];
    if (r.starts_with("? ")) {
      lists.untracked.push_back(r.substr(2));
      continue;
    }
    // "1 XY sub mH mI mW hH hI path", and "2 XY ... Xscore path" followed by the old path.
    const int fields = r[0] == '1' ? 8 : 9;
    std::size_t at = 0;
    for (int f = 0; f < fields; ++f) at = r.find(' ', at) + 1;
    const std::string path = r.substr(at);
    // X is the character at index 2 and Y the one at index 3, and '.' means no change on that
    // side. So ".M" goes only to unstaged, and "MM" goes to both lists.
    if (r[2] != '.') lists.staged.push_back(path);
    if (r[3] != '.') lists.unstaged.push_back(path);
    // A type 2 record is followed by a separate record holding its old path, which is skipped
    // here.
    if (r[0] == '2') ++i;
  }
  for (auto* l : {&lists.staged, &lists.unstaged, &lists.untracked})
    std::sort(l->begin(), l->end());
  return lists;
}

// Only the paths are kept, because git's lists carry no statuses or counts to compare.
Lines paths_of(const std::vector<FileChange>& list) {
  Lines out;
  for (const auto& c : list) out.push_back(c.path);
  return out;
}

// A file moved in the work tree is its deletion, with its lines, and an untracked file, as git
// lists it; a move staged with git mv stays one record under the new path.
TEST(ReadRepoDiff, MovesAreListedAsGitListsThem) {
  // Each case starts from a commit of a.txt (three lines) and sub/keep.txt, then applies move. The
  // three lists are checked against both the expected summaries and git's own lists.
  const struct {
    const char* name;
    void (*move)(const fs::path&);
    Lines unstaged;
    Lines untracked;
    Lines staged;
  } cases[] = {
      {"plain move",
       [](const fs::path& r) { fs::rename(r / "a.txt", r / "b.txt"); },
       {"a.txt:deleted:0:3"},
       {"b.txt:untracked:0:0"},
       {}},
      {"move into a new folder",
       [](const fs::path& r) {
         // newdir holds only untracked content, so it is listed as the single entry "newdir/".
         fs::create_directory(r / "newdir");
         fs::rename(r / "a.txt", r / "newdir" / "a.txt");
       },
       {"a.txt:deleted:0:3"},
       {"newdir/:untracked:0:0"},
       {}},
      {"move plus edit",
       [](const fs::path& r) {
         // sub already holds a tracked file, so the moved file is listed under its own path rather
         // than as a folder.
         fs::rename(r / "a.txt", r / "sub" / "c.txt");
         write_file(r / "sub" / "c.txt", "one\ntwo\nthree\nfour\n");
       },
       {"a.txt:deleted:0:3"},
       {"sub/c.txt:untracked:0:0"},
       {}},
      // Both paths, as a commit changes both: the old one deleted, the new one added.
      {"move staged with git mv",
       [](const fs::path& r) {
         git(r, {"mv", "a.txt", "b.txt"});
       },
       {},
       {},
       {"a.txt:deleted:0:3", "b.txt:added:3:0"}},
      {"move staged, and the old path made again",
       [](const fs::path& r) {
         git(r, {"mv", "a.txt", "b.txt"});
         write_file(r / "a.txt", "again\n");
       },
       {},
       {"a.txt:untracked:0:0"},
       {"a.txt:deleted:0:3", "b.txt:added:3:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "one\ntwo\nthree\n"}, {"sub/keep.txt", "k\n"}});
    c.move(dir.path());
    const auto d = diff_of(dir.path());
    EXPECT_EQ(summary(d.unstaged), c.unstaged);
    EXPECT_EQ(summary(d.untracked), c.untracked);
    EXPECT_EQ(summary(d.staged), c.staged);
    const GitLists expected = git_lists(dir.path());
    EXPECT_EQ(paths_of(d.staged), expected.staged);
    EXPECT_EQ(paths_of(d.unstaged), expected.unstaged);
    EXPECT_EQ(paths_of(d.untracked), expected.untracked);
    // Wherever the deletion is listed, its patch keeps the three removed lines of a.txt.
    if (!d.unstaged.empty()) {
      EXPECT_NE(d.unstaged[0].patch.find("-one\n-two\n-three\n"), std::string::npos)
          << d.unstaged[0].patch;
    }
  }
}

// Two names that differ only in bytes that are not UTF-8 share one lossy text, but they are two
// files with two records.
TEST(ReadRepoDiff, NamesThatShareALossyTextStayTwoRecords) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"a\xff", "old ff\n"}, {"a\xfe", "old fe\n"}});
  write_file(dir.path() / "a\xff", "new ff\n");
  write_file(dir.path() / "a\xfe", "new fe\n");
  const auto d = diff_of(dir.path());
  // Both names give this same text. Their summaries are identical, so only the patches can tell
  // the two records apart.
  const std::string lossy = "a\xEF\xBF\xBD";
  EXPECT_EQ(summary(d.unstaged), (Lines{lossy + ":modified:1:1", lossy + ":modified:1:1"}));
  ASSERT_EQ(d.unstaged.size(), 2u);
  // Collects which added line each patch holds. Two distinct hits show that neither record took
  // the other's patch.
  std::set<std::string> added;
  for (const auto& c : d.unstaged) {
    for (const char* text : {"+new fe\n", "+new ff\n"}) {
      if (c.patch.find(text) != std::string::npos) added.insert(text);
    }
  }
  EXPECT_EQ(added.size(), 2u) << "each record keeps its own patch";
}

TEST(ReadRepoDiff, ListsAreSortedByPathBytes) {
  TempDir dir;
  init_repo(dir.path());
  // Written in mixed order on purpose. Byte order puts "B" (0x42) before "a" (0x61), and "a.txt"
  // before "a/z.txt" because '.' is 0x2E and '/' is 0x2F. The name whose first byte is above 0x7F
  // comes last.
  for (const char* name : {"b.txt", "a/z.txt", "B.txt", "a.txt", "\xC3\xA9.txt"}) {
    write_file(dir.path() / name, "x\n");
  }
  git(dir.path(), {"add", "."});
  const auto d = diff_of(dir.path());
  EXPECT_EQ(summary(d.staged), (Lines{"B.txt:added:1:0", "a.txt:added:1:0", "a/z.txt:added:1:0",
                                      "b.txt:added:1:0", "\xC3\xA9.txt:added:1:0"}));
}

TEST(ReadRepoDiff, Failures) {
  TempDir dir;
  const auto missing = dir.str() + "/nowhere";
  // A path that does not exist fails the whole read with this message; it does not give four empty
  // lists.
  auto d = read_repo_diff(missing);
  ASSERT_FALSE(d);
  EXPECT_EQ(display(d.error()), "path is not a git repository: " + missing);

  git(dir.path(), {"init", "-q", "--bare", "bare.git"});
  d = read_repo_diff((dir.path() / "bare.git").string());
  ASSERT_FALSE(d);
  // A bare repository has no work tree. The error text ends in the class and code suffix that
  // display gives a libgit2 error.
  EXPECT_TRUE(display(d.error()).ends_with("; class=Repository (6); code=BareRepo (-8)"))
      << display(d.error());
}

TEST(WriteRepoDiff, CompactJsonInDeclarationOrder) {
  RepoDiff d;
  // Keys come out in declaration order with no spaces, and the quotes inside the path are escaped.
  d.staged.push_back(FileChange{"a \"q\".txt", "added", 2, 0, "+x\n+y\n"});
  // bare_file_change gives zero counts and an empty patch, as the expected JSON shows.
  d.untracked.push_back(bare_file_change("ud/", "untracked"));
  EXPECT_EQ(json_of(d),
            R"({"staged":[{"path":"a \"q\".txt","status":"added","additions":2,"deletions":0,)"
            R"("patch":"+x\n+y\n"}],"unstaged":[],"untracked":[{"path":"ud/","status":"untracked",)"
            R"("additions":0,"deletions":0,"patch":""}],"conflicted":[]})");
  json::Writer w;
  // The four numbers map to the four list names in the same order.
  write_change_counts(w, ChangeCounts{1, 2, 3, 4});
  EXPECT_EQ(w.take(), R"({"staged":1,"unstaged":2,"untracked":3,"conflicted":4})");
}

}  // namespace
}  // namespace brisenvolt::repo
