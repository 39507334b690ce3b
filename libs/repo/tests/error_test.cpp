/*
 * Checks how display turns each kind of engine error into text. A repository error keeps its path
 * as given. A libgit2 error appends its class and code names, looked up in the tables behind
 * git_class_name and git_code_name. An OS error appends its number when that number is nonzero.
 * One test compares those written-out tables with the GIT_ERROR_* and GIT_E* constants of the
 * installed libgit2. The last tests drive git::last_error against a real libgit2 failure and
 * against a cleared error state, with errno either zero or set.
 */
#include "brisenvolt/repo/error.hpp"

#include <git2.h>
#include <git2/sys/errors.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "fixture.hpp"
#include "git.hpp"

namespace brisenvolt::repo {
namespace {

// Each row pairs an error with its whole expected text. The class part appears only for a named
// class and the code part only for a named code, so class 0, class 35 and code -1 each add
// nothing, while an empty message still leaves the leading "; ".
TEST(Display, FormsEachKindOfError) {
  const struct {
    const char* name;
    EngineError error;
    std::string_view text;
  } cases[] = {
      {"not a repo keeps the path as passed", RepoError{RepoError::Kind::NotARepo, "..\\a b"},
       "path is not a git repository: ..\\a b"},
      {"class and code named", GitError{"cannot status", 6, -8},
       "cannot status; class=Repository (6); code=BareRepo (-8)"},
      {"generic code has no name", GitError{"failed", 10, -1}, "failed; class=Index (10)"},
      {"class 0 adds nothing", GitError{"", 0, -3}, "; code=NotFound (-3)"},
      {"class above the table adds nothing", GitError{"m", 35, -25}, "m"},
      {"last named class and code", GitError{"m", 34, -37},
       "m; class=Http (34); code=Timeout (-37)"},
      {"os error with number", OsError{2, "No such file or directory"},
       "No such file or directory (os error 2)"},
      {"io error without number", OsError{0, "stream did not contain valid UTF-8"},
       "stream did not contain valid UTF-8"},
      {"engine message", EngineMessage{"no git remote configured"}, "no git remote configured"},
  };
  // The rows share one assertion, so SCOPED_TRACE puts the row's name on any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display(c.error), c.text);
  }
}

// Spot checks at the edges of both tables. Classes 1 and 33 are named and class 0 is not. Codes
// -1, -2, -25 and -32 have no name, while -33 has one.
TEST(Display, NamesEveryTableEntry) {
  EXPECT_STREQ(git_class_name(1), "NoMemory");
  EXPECT_STREQ(git_class_name(33), "Sha1");
  EXPECT_EQ(git_class_name(0), nullptr);
  for (int code : {-1, -2, -25, -32}) EXPECT_EQ(git_code_name(code), nullptr) << code;
  EXPECT_STREQ(git_code_name(-33), "HashsumMismatch");
}

// The tables are written out; this checks them against the numbers of the libgit2 in use. Classes
// and codes newer than the tables stay unnamed.
TEST(Display, TablesAgreeWithTheInstalledLibgit2) {
  // Rows with a null name are constants the table must leave unnamed, so a class that gains a name
  // by mistake fails as well.
  const struct {
    int klass;
    const char* name;
  } classes[] = {
      {GIT_ERROR_NOMEMORY, "NoMemory"},
      {GIT_ERROR_OS, "Os"},
      {GIT_ERROR_INVALID, "Invalid"},
      {GIT_ERROR_REFERENCE, "Reference"},
      {GIT_ERROR_ZLIB, "Zlib"},
      {GIT_ERROR_REPOSITORY, "Repository"},
      {GIT_ERROR_CONFIG, "Config"},
      {GIT_ERROR_REGEX, "Regex"},
      {GIT_ERROR_ODB, "Odb"},
      {GIT_ERROR_INDEX, "Index"},
      {GIT_ERROR_OBJECT, "Object"},
      {GIT_ERROR_NET, "Net"},
      {GIT_ERROR_TAG, "Tag"},
      {GIT_ERROR_TREE, "Tree"},
      {GIT_ERROR_INDEXER, "Indexer"},
      {GIT_ERROR_SSL, "Ssl"},
      {GIT_ERROR_SUBMODULE, "Submodule"},
      {GIT_ERROR_THREAD, "Thread"},
      {GIT_ERROR_STASH, "Stash"},
      {GIT_ERROR_CHECKOUT, "Checkout"},
      {GIT_ERROR_FETCHHEAD, "FetchHead"},
      {GIT_ERROR_MERGE, "Merge"},
      {GIT_ERROR_SSH, "Ssh"},
      {GIT_ERROR_FILTER, "Filter"},
      {GIT_ERROR_REVERT, "Revert"},
      {GIT_ERROR_CALLBACK, "Callback"},
      {GIT_ERROR_CHERRYPICK, "CherryPick"},
      {GIT_ERROR_DESCRIBE, "Describe"},
      {GIT_ERROR_REBASE, "Rebase"},
      {GIT_ERROR_FILESYSTEM, "Filesystem"},
      {GIT_ERROR_PATCH, "Patch"},
      {GIT_ERROR_WORKTREE, "Worktree"},
      {GIT_ERROR_SHA, "Sha1"},
      {GIT_ERROR_HTTP, "Http"},
      {GIT_ERROR_NONE, nullptr},
      {GIT_ERROR_INTERNAL, nullptr},
      {GIT_ERROR_GRAFTS, nullptr},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.klass);
    // EXPECT_STREQ cannot take a null expectation, so unnamed rows compare the pointer directly.
    if (c.name == nullptr) {
      EXPECT_EQ(git_class_name(c.klass), nullptr);
    } else {
      EXPECT_STREQ(git_class_name(c.klass), c.name);
    }
  }
  const struct {
    int code;
    const char* name;
  } codes[] = {
      {GIT_ENOTFOUND, "NotFound"},
      {GIT_EEXISTS, "Exists"},
      {GIT_EAMBIGUOUS, "Ambiguous"},
      {GIT_EBUFS, "BufSize"},
      {GIT_EUSER, "User"},
      {GIT_EBAREREPO, "BareRepo"},
      {GIT_EUNBORNBRANCH, "UnbornBranch"},
      {GIT_EUNMERGED, "Unmerged"},
      {GIT_ENONFASTFORWARD, "NotFastForward"},
      {GIT_EINVALIDSPEC, "InvalidSpec"},
      {GIT_ECONFLICT, "Conflict"},
      {GIT_ELOCKED, "Locked"},
      {GIT_EMODIFIED, "Modified"},
      {GIT_EAUTH, "Auth"},
      {GIT_ECERTIFICATE, "Certificate"},
      {GIT_EAPPLIED, "Applied"},
      {GIT_EPEEL, "Peel"},
      {GIT_EEOF, "Eof"},
      {GIT_EINVALID, "Invalid"},
      {GIT_EUNCOMMITTED, "Uncommitted"},
      {GIT_EDIRECTORY, "Directory"},
      {GIT_EMERGECONFLICT, "MergeConflict"},
      {GIT_EMISMATCH, "HashsumMismatch"},
      {GIT_EINDEXDIRTY, "IndexDirty"},
      {GIT_EAPPLYFAIL, "ApplyFail"},
      {GIT_EOWNER, "Owner"},
      {GIT_TIMEOUT, "Timeout"},
      {GIT_ERROR, nullptr},
      {GIT_PASSTHROUGH, nullptr},
      {GIT_EUNCHANGED, nullptr},
      {GIT_ENOTSUPPORTED, nullptr},
      {GIT_EREADONLY, nullptr},
  };
  // The same check as for the classes, with the GIT_ERROR, GIT_PASSTHROUGH and newer codes
  // expected to stay unnamed.
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(git_code_name(c.code), nullptr);
    } else {
      EXPECT_STREQ(git_code_name(c.code), c.name);
    }
  }
}

// A bare repository has no work tree, so asking libgit2 for a status list fails with
// GIT_EBAREREPO. The displayed text must end in the class and code suffix and be longer than it,
// which shows libgit2's own message comes first.
TEST(Display, ShowsARealLibgit2Failure) {
  testing::TempDir dir;
  testing::git(dir.path(), {"init", "-q", "--bare", "bare.git"});
  // libgit2 has to be initialised before git_repository_open is called.
  git::ensure_init();
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, (dir.path() / "bare.git").c_str()), 0);
  git::Repository repo(raw);
  git_status_list* list = nullptr;
  const int rc = git_status_list_new(&list, repo.get(), nullptr);
  ASSERT_EQ(rc, GIT_EBAREREPO);
  const auto text = display(git::last_error(rc));
  EXPECT_TRUE(text.ends_with("; class=Repository (6); code=BareRepo (-8)")) << text;
  EXPECT_GT(text.size(), std::string_view("; class=Repository (6); code=BareRepo (-8)").size());
}

// libgit2 answers "no error" when a failure recorded nothing; shown, it would read as success.
TEST(Display, NoRecordedErrorIsAnEmptyMessageOfClassZero) {
  // Clearing both libgit2's recorded error and errno leaves last_error nothing to report. Its
  // message must then be empty and its class 0, and only the code's name shows in the display.
  git::ensure_init();
  git_error_clear();
  errno = 0;
  const auto e = git::last_error(-3);
  EXPECT_EQ(e.message, "");
  EXPECT_EQ(e.klass, 0);
  EXPECT_EQ(display(e), "; code=NotFound (-3)");
}

// libgit2 records nothing for some failures of the system, a full disk on an object write among
// them: the system's text stands in, so no failure reads as an empty text.
TEST(Display, NoRecordedErrorAfterASystemFailureIsTheSystemsText) {
  git::ensure_init();
  git_error_clear();
  // With no libgit2 error recorded but errno set to ENOSPC, last_error takes strerror's text for
  // that number as the message, and the class still stays 0.
  errno = ENOSPC;
  const auto e = git::last_error(-1);
  EXPECT_EQ(e.message, std::strerror(ENOSPC));
  EXPECT_EQ(e.klass, 0);
}

}  // namespace
}  // namespace brisenvolt::repo
