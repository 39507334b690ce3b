/*
 * Drives the repository commands through the real command table by way of call, comparing each
 * whole Reply, so error texts are checked word for word. The cases cover argument decoding errors
 * and failures on a path that is not a repository. They also run one round of stage, diff,
 * unstage, discard and commit on a temporary repository.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "brisenvolt/json/writer.hpp"
#include "support.hpp"
#include "test_names.hpp"

namespace brisenvolt::host {
namespace {
namespace fs = std::filesystem;


// Drops trailing newlines only, so git's output can be compared to an oid. For text made only of
// newlines, find_last_not_of gives npos, npos + 1 wraps to 0, and the result is empty.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of('\n') + 1); }

// A command called with a payload, and the error text it must answer.
struct ErrorCase {
  const char* command;
  std::string payload;
  std::string error;
};

// Each case carries a trace of its command and payload, so a failure names the case. Every case
// must be answered with ok false and exactly the given text.
void expect_errors(std::initializer_list<ErrorCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    EXPECT_EQ(call(c.command, payload(c.payload)), (Reply{false, c.error}));
  }
}

// A missing key and a key of the wrong type get different texts, and the latter names the JSON
// type and value found. One non-text element in an array rejects the whole argument, and null
// counts as a wrong type rather than as missing.
TEST(RepoCommands, ArgumentErrors) {
  expect_errors({
      {"repo_diff", "{}",
       "invalid args `path` for command `repo_diff`: command repo_diff missing required key path"},
      {"stage_repo_file", R"({"relativePath":"a"})",
       "invalid args `path` for command `stage_repo_file`: command stage_repo_file missing "
       "required key path"},
      {"stage_repo_file", R"({"path":"/x"})",
       "invalid args `relativePath` for command `stage_repo_file`: command stage_repo_file missing "
       "required key relativePath"},
      {"unstage_repo_file", R"({"path":"/x","relativePath":3})",
       "invalid args `relativePath` for command `unstage_repo_file`: invalid type: integer `3`, "
       "expected a string"},
      {"discard_repo_files", R"({"path":"/x"})",
       "invalid args `relativePaths` for command `discard_repo_files`: command discard_repo_files "
       "missing required key relativePaths"},
      {"discard_repo_files", R"({"path":"/x","relativePaths":["a",1]})",
       "invalid args `relativePaths` for command `discard_repo_files`: invalid type: integer `1`, "
       "expected a string"},
      {"commit_repo", R"({"path":"/x"})",
       "invalid args `message` for command `commit_repo`: command commit_repo missing required key "
       "message"},
      {"commit_all_repo", R"({"path":"/x","message":null})",
       "invalid args `message` for command `commit_all_repo`: invalid type: null, expected a "
       "string"},
  });
}

// The path is a folder that does not exist, so every command fails the repository check, even with
// an empty list to discard. A message made only of whitespace is refused before that check, since
// it wins over the missing path.
TEST(RepoCommands, BodyFailuresAreTheEngineText) {
  TempDir dir;
  const std::string missing = dir.str() + "/nowhere";
  const std::string p = json_text(missing);
  const std::string not_a_repo = "path is not a git repository: " + missing;
  expect_errors({
      {"repo_diff", R"({"path":)" + p + "}", not_a_repo},
      {"stage_repo_file", R"({"path":)" + p + R"(,"relativePath":"a"})", not_a_repo},
      {"unstage_repo_file", R"({"path":)" + p + R"(,"relativePath":"a"})", not_a_repo},
      {"discard_repo_files", R"({"path":)" + p + R"(,"relativePaths":[]})", not_a_repo},
      {"commit_repo", R"({"path":)" + p + R"(,"message":"m"})", not_a_repo},
      {"commit_repo", R"({"path":)" + p + R"(,"message":" \n "})",
       "commit message cannot be empty"},
      {"commit_all_repo", R"({"path":)" + p + R"(,"message":"\t"})",
       "commit message cannot be empty"},
  });
}

// a.txt is committed and then changed, and u.txt is left untracked. The diff must therefore show
// one staged modification with one line added and one removed, plus one untracked file with an
// empty patch.
TEST(RepoCommands, ChangesStageUnstageDiscardAndCommit) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"a.txt", "a\n"}});
  write_file(r / "a.txt", "b\n");
  write_file(r / "u.txt", "u\n");
  const std::string p = R"({"path":)" + json_text(r.string());

  EXPECT_EQ(call("stage_repo_file", payload(p + R"(,"relativePath":"a.txt"})")),
            (Reply{true, "null"}));
  // Only the start and the end are compared, because the git index line in between carries object
  // hashes that differ from run to run.
  const Reply diff = call("repo_diff", payload(p + "}"));
  ASSERT_TRUE(diff.ok) << diff.text;
  EXPECT_TRUE(diff.text.starts_with(
      R"({"staged":[{"path":"a.txt","status":"modified","additions":1,"deletions":1,"patch":"diff --git a/a.txt b/a.txt\nindex )"))
      << diff.text;
  EXPECT_TRUE(diff.text.ends_with(
      R"(@@ -1 +1 @@\n-a\n+b\n"}],"unstaged":[],"untracked":[{"path":"u.txt","status":"untracked","additions":0,"deletions":0,"patch":""}],"conflicted":[]})"))
      << diff.text;

  EXPECT_EQ(call("unstage_repo_file", payload(p + R"(,"relativePath":"a.txt"})")),
            (Reply{true, "null"}));
  // After unstaging, a.txt is changed only in the work tree and u.txt is still untracked.
  EXPECT_EQ(git(r, {"status", "--porcelain"}), " M a.txt\n?? u.txt\n");

  // Results are given per path in request order. The untracked u.txt and a.txt are discarded, and
  // the repeated a.txt then has nothing left to discard. A path starting with .. is refused, and
  // each failure is a pair of path and reason.
  EXPECT_EQ(
      call("discard_repo_files",
           payload(p + R"(,"relativePaths":["u.txt","a.txt","a.txt","../x"]})")),
      (Reply{
          true,
          R"({"discarded":["u.txt","a.txt"],"failed":[["a.txt","no discardable unstaged changes for file"],["../x","repo path `../x` should not start with `..`"]]})"}));
  EXPECT_EQ(call("discard_repo_files", payload(p + R"(,"relativePaths":[]})")),
            (Reply{true, R"({"discarded":[],"failed":[]})"}));

  // With nothing staged, commit_repo fails. commit_all_repo below commits the new work-tree change
  // of a.txt without a separate stage.
  EXPECT_EQ(call("commit_repo", payload(p + R"(,"message":"nothing"})")),
            (Reply{false, "no staged changes to commit"}));
  write_file(r / "a.txt", "c\n");
  // The summary is the first line of the message with the surrounding spaces and the carriage
  // return removed. The oid must be the new HEAD, with git's newline trimmed.
  const Reply commit =
      call("commit_all_repo", payload(p + R"(,"message":"  Change a\r\n\nbody\n"})"));
  EXPECT_EQ(commit, (Reply{true, R"({"oid":")" + trimmed(git(r, {"rev-parse", "HEAD"})) +
                                     R"(","summary":"Change a"})"}));
}

}  // namespace
}  // namespace brisenvolt::host
