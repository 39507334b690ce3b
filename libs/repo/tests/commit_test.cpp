/*
 * Exercises commit_changes and the message helpers against real repositories made in temporary
 * folders. The git command line both sets each case up and reads back what was committed. Failures
 * are compared by their displayed text, and successes by the commit's id, stored message, parent,
 * tree and identity. NoIdentity confines libgit2's configuration search and the identity variables
 * to one block, so an identity case sees only what it sets; it must be destroyed before the next
 * case builds its own.
 */
#include "brisenvolt/repo/commit.hpp"

#include <git2.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "test_names.hpp"

namespace brisenvolt::repo {
namespace {
namespace fs = std::filesystem;

// Drops only trailing newlines: on an empty string or one made only of newlines, find_last_not_of
// gives npos, and npos + 1 wraps to 0, so the result is empty.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of('\n') + 1); }

// The message exactly as stored in the commit object.
std::string stored_message(const fs::path& repo, const std::string& rev = "HEAD") {
  // cat-file prints the headers, one blank line, then the message, so everything after the first
  // blank line is the message exactly as stored.
  const std::string raw = git(repo, {"cat-file", "commit", rev});
  return raw.substr(raw.find("\n\n") + 2);
}

// Expects a failure and returns its display text; a success yields a marker that equals no
// expected message, so the caller's comparison fails as well.
std::string commit_error(const fs::path& repo, std::string_view message, bool all) {
  auto r = commit_changes(repo.string(), message, all);
  EXPECT_FALSE(r.has_value());
  return r ? std::string("<committed>") : display(r.error());
}

// Expects a success, printing the error's text otherwise, and returns a default CommitResult on
// failure so the test can go on to its other checks.
CommitResult commit_ok(const fs::path& repo, std::string_view message, bool all) {
  auto r = commit_changes(repo.string(), message, all);
  EXPECT_TRUE(r.has_value()) << (r ? "" : display(r.error()));
  return r.value_or(CommitResult{});
}

// The rows show that only white space around the whole message is removed, that the summary stops
// at the first line break (CR LF included) yet keeps the first line's trailing spaces, and that an
// ill-formed byte halts the trim.
TEST(CommitMessage, TrimsUnicodeWhiteSpaceOnly) {
  const struct {
    const char* name;
    std::string message;
    std::string trimmed;
    std::string summary;
  } cases[] = {
      {"blank lines around", "\n\n  fix it\n\n", "fix it", "fix it"},
      {"inner blank lines and trailing blanks stay", "title  \n\nbody \n", "title  \n\nbody",
       "title  "},
      {"crlf first line", "title\r\nbody\r\n", "title\r\nbody", "title"},
      {"tab, vertical tab, form feed", "\t\v\fx\t\v\f", "x", "x"},
      {"next line, no-break and ideographic space", "\xC2\x85\xC2\xA0x\xE3\x80\x80", "x", "x"},
      {"zero-width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"only white space", " \n\t\xE3\x80\x80", "", ""},
      {"ill-formed byte ends the trim", "\xFF ", "\xFF", "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_commit_message(c.message), c.trimmed);
    EXPECT_EQ(commit_summary(trim_commit_message(c.message)), c.summary);
  }
}

// The path does not exist, yet a blank message gets the empty-message error, so the message is
// checked before the repository is opened; a real message then gets the not-a-repository error,
// for both values of all.
TEST(CommitChanges, BlankMessageIsRefusedFirst) {
  TempDir dir;
  const auto missing = dir.path() / "nowhere";
  for (bool all : {false, true}) {
    EXPECT_EQ(commit_error(missing, " \n\t\r\n", all), "commit message cannot be empty");
    EXPECT_EQ(commit_error(missing, "msg", all),
              "path is not a git repository: " + missing.string());
  }
}

// A repository with no commit yet: the returned oid must equal what git resolves for
// refs/heads/main and be 40 lowercase hex digits, and the stored message is the trimmed one, its
// inner CR LF and blank line kept.
TEST(CommitChanges, FirstCommitOfAFreshRepository) {
  TempDir dir;
  init_repo(dir.path());
  write_file(dir.path() / "a.txt", "a\n");
  git(dir.path(), {"add", "a.txt"});
  const auto c = commit_ok(dir.path(), "\n  first\r\n\nbody\n", false);
  EXPECT_EQ(c.summary, "first");
  EXPECT_EQ(c.oid, trimmed(git(dir.path(), {"rev-parse", "refs/heads/main"})));
  EXPECT_EQ(c.oid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(c.oid.size(), 40u);
  EXPECT_EQ(trimmed(git(dir.path(), {"rev-list", "--count", "HEAD"})), "1");
  EXPECT_EQ(stored_message(dir.path()), "first\r\n\nbody");
  EXPECT_EQ(trimmed(git(dir.path(), {"log", "-1", "--format=%an <%ae>|%cn <%ce>"})),
            "Test Author <author@example.invalid>|Test Author <author@example.invalid>");
}

// Each case ends in a state the commit must treat as having nothing staged, and the refusal must
// leave HEAD's commit count as it was.
TEST(CommitChanges, NothingStaged) {
  const struct {
    const char* name;
    void (*change)(const fs::path&);
    bool all;
  } cases[] = {
      {"work-tree change only", [](const fs::path& r) { write_file(r / "a.txt", "changed\n"); },
       false},
      {"clean work tree, all", [](const fs::path&) {}, true},
      {"only ignored files, all", [](const fs::path& r) { write_file(r / "x.log", "l\n"); }, true},
      {"mode change only", [](const fs::path& r) { ::chmod((r / "a.txt").c_str(), 0755); }, false},
      {"staged mode change only",
       [](const fs::path& r) {
         ::chmod((r / "a.txt").c_str(), 0755);
         git(r, {"add", "a.txt"});
       },
       false},
      {"mode change only, all", [](const fs::path& r) { ::chmod((r / "a.txt").c_str(), 0755); },
       true},
      {"a cache-tree left naming HEAD's tree, whose tree a commit would write again",
       [](const fs::path& r) {
         // f/g.txt is committed and its folder removed from the work tree only, so with all false
         // the index still matches HEAD; write_stale_cache_tree then leaves the cache-tree the
         // case's name describes.
         commit_files(r, {{"f/g.txt", "g\n"}});
         fs::remove_all(r / "f");
         write_stale_cache_tree(r);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path());
    // Every case starts from one commit holding a.txt and an ignore rule for *.log, so the x.log
    // of the third case is ignored.
    commit_files(dir.path(), {{"a.txt", "a\n"}, {".gitignore", "*.log\n"}});
    c.change(dir.path());
    // Compared as raw output, before and after the refused commit.
    const std::string commits = git(dir.path(), {"rev-list", "--count", "HEAD"});
    EXPECT_EQ(commit_error(dir.path(), "msg", c.all), "no staged changes to commit");
    EXPECT_EQ(git(dir.path(), {"rev-list", "--count", "HEAD"}), commits);
  }
}

// With all set, the new file in a new folder, the changed file and the deletion are all staged
// while the ignored x.log is not; the tree listing, the single parent and an empty porcelain
// status confirm each part.
TEST(CommitChanges, AllStagesNewChangedAndDeletedFiles) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"keep.txt", "k\n"}, {"gone.txt", "g\n"}, {".gitignore", "*.log\n"}});
  const std::string parent = trimmed(git(r, {"rev-parse", "HEAD"}));
  write_file(r / "keep.txt", "changed\n");
  write_file(r / "sub" / "new.txt", "n\n");
  write_file(r / "x.log", "ignored\n");
  fs::remove(r / "gone.txt");
  const auto c = commit_ok(r, "everything", true);
  EXPECT_EQ(trimmed(git(r, {"ls-tree", "-r", "--name-only", c.oid})),
            ".gitignore\nkeep.txt\nsub/new.txt");
  EXPECT_EQ(trimmed(git(r, {"rev-parse", c.oid + "^"})), parent);
  EXPECT_EQ(git(r, {"status", "--porcelain"}), "");
}

// With all set, the change to a.txt is staged before the message is found to hold a NUL, so after
// the refusal the index keeps the staged change (M in porcelain's first column) and HEAD still has
// one commit.
TEST(CommitChanges, NulInMessageIsRefusedAfterStaging) {
  TempDir dir;
  init_repo(dir.path());
  commit_files(dir.path(), {{"a.txt", "a\n"}});
  write_file(dir.path() / "a.txt", "b\n");
  EXPECT_EQ(commit_error(dir.path(), std::string("a\0b", 3), true),
            "data contained a nul byte that could not be represented as a string");
  EXPECT_EQ(git(dir.path(), {"status", "--porcelain"}), "M  a.txt\n");
  EXPECT_EQ(trimmed(git(dir.path(), {"rev-list", "--count", "HEAD"})), "1");
}

// On a detached HEAD the new commit moves HEAD itself, with the old HEAD as its parent, while main
// stays at that parent.
TEST(CommitChanges, DetachedHeadMovesHeadItself) {
  TempDir dir;
  const auto& r = dir.path();
  init_repo(r);
  commit_files(r, {{"a.txt", "a\n"}});
  git(r, {"checkout", "-q", "--detach"});
  const std::string parent = trimmed(git(r, {"rev-parse", "HEAD"}));
  write_file(r / "a.txt", "b\n");
  const auto c = commit_ok(r, "detached", true);
  EXPECT_EQ(trimmed(git(r, {"rev-parse", "HEAD"})), c.oid);
  EXPECT_EQ(trimmed(git(r, {"rev-parse", c.oid + "^"})), parent);
  EXPECT_EQ(trimmed(git(r, {"rev-parse", "main"})), parent);
}

// Points libgit2's configuration search at an empty folder and clears the identity variables, so
// that no identity is configured; then sets the variables a case gives.
class NoIdentity {
 public:
  explicit NoIdentity(const fs::path& empty,
                      std::initializer_list<std::pair<const char*, const char*>> env = {}) {
    // Points the system, XDG and global search paths at the empty folder, saves and unsets each
    // identity variable that is set, then sets the case's own variables.
    for (int level : kLevels) git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, empty.c_str());
    for (const char* name : kVariables) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : env) ::setenv(name, value, 1);
  }
  // Resets each search path by passing null, unsets every identity variable (those the case set
  // included), then restores the values saved on entry.
  ~NoIdentity() {
    for (int level : kLevels) git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, nullptr);
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  static constexpr int kLevels[] = {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG,
                                    GIT_CONFIG_LEVEL_GLOBAL};
  static constexpr const char* kVariables[] = {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                                               "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL",
                                               "EMAIL"};
  // Names and values of the variables set on entry, copied into strings so they do not depend on
  // getenv's pointers.
  std::vector<std::pair<std::string, std::string>> saved_;
};

// With no identity anywhere, the commit still succeeds, using the fallback identity for both
// roles; git config exiting 1 shows the fallback was not written to the local configuration.
TEST(CommitChanges, FallbackSignatureWithoutConfiguredIdentity) {
  TempDir dir;
  TempDir empty;
  init_repo(dir.path());
  write_file(dir.path() / "a.txt", "a\n");
  git(dir.path(), {"add", "a.txt"});
  {
    // Scoped to this block so that the environment and search paths are restored before the log is
    // read.
    NoIdentity no_identity(empty.path());
    commit_ok(dir.path(), "anonymous", false);
  }
  EXPECT_EQ(trimmed(git(dir.path(), {"log", "-1", "--format=%an <%ae>|%cn <%ce>"})),
            "Brisenvolt <brisenvolt@localhost>|Brisenvolt <brisenvolt@localhost>");
  EXPECT_EQ(try_git(dir.path(), {"config", "--local", "user.name"}).exit_code, 1)
      << "the fallback is not stored as configuration";
}

// Author and committer are each found as git finds them: the environment, then the role's own
// configuration, then user.*; whatever is missing falls back to the program's identity.
TEST(CommitChanges, IdentityIsReadAsGitReadsIt) {
  // env is applied through NoIdentity; config is written to the repository's local configuration
  // with git config.
  struct Case {
    const char* name;
    std::initializer_list<std::pair<const char*, const char*>> env;
    std::vector<std::pair<std::string, std::string>> config;
    const char* expected;  // author|committer
  };
  // The rows show the lookup per role: variables win over configuration, committer.name wins over
  // user.name while the address still comes from user.email, EMAIL supplies a missing address, and
  // a role left with a name but no address gets the fallback identity whole.
  const Case cases[] = {
      {"variables and no configuration",
       {{"GIT_AUTHOR_NAME", "Agent"},
        {"GIT_AUTHOR_EMAIL", "agent@example.invalid"},
        {"GIT_COMMITTER_NAME", "Bot"},
        {"GIT_COMMITTER_EMAIL", "bot@example.invalid"}},
       {},
       "Agent <agent@example.invalid>|Bot <bot@example.invalid>"},
      {"variables before configuration",
       {{"GIT_AUTHOR_NAME", "Agent"}, {"GIT_AUTHOR_EMAIL", "agent@example.invalid"}},
       {{"user.name", "User"}, {"user.email", "user@example.invalid"}},
       "Agent <agent@example.invalid>|User <user@example.invalid>"},
      {"a role's own configuration before user.*",
       {},
       {{"user.name", "User"},
        {"user.email", "user@example.invalid"},
        {"committer.name", "Committer"}},
       "User <user@example.invalid>|Committer <user@example.invalid>"},
      {"EMAIL for the address",
       {{"GIT_AUTHOR_NAME", "Agent"}, {"EMAIL", "mail@example.invalid"}},
       {},
       "Agent <mail@example.invalid>|Brisenvolt <brisenvolt@localhost>"},
      {"a name without an address is no identity",
       {{"GIT_AUTHOR_NAME", "Agent"}},
       {},
       "Brisenvolt <brisenvolt@localhost>|Brisenvolt <brisenvolt@localhost>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir empty;
    init_repo(dir.path());
    // Written to the local level, which NoIdentity's search-path change does not hide, so these
    // values stay visible to the commit.
    for (const auto& [key, value] : c.config) git(dir.path(), {"config", key, value});
    write_file(dir.path() / "a.txt", "a\n");
    git(dir.path(), {"add", "a.txt"});
    {
      NoIdentity identity(empty.path(), c.env);
      commit_ok(dir.path(), "who", false);
    }
    EXPECT_EQ(trimmed(git(dir.path(), {"log", "-1", "--format=%an <%ae>|%cn <%ce>"})), c.expected);
  }
}

// Each case starts an operation that stops before its commit (a conflict for cherry-pick and
// revert), so try_git is used, since its failure is expected; both values of all must be refused
// with that operation's message, and HEAD must not move.
TEST(CommitChanges, RefusedWhileAnOperationIsInProgress) {
  const struct {
    const char* name;
    std::vector<std::string> start;
    std::string message;
  } cases[] = {
      {"merge stopped before its commit",
       {"merge", "--no-ff", "--no-commit", "side"},
       "cannot commit while a merge is in progress"},
      {"cherry-pick with a conflict",
       {"cherry-pick", "side~0"},
       "cannot commit while a cherry-pick is in progress"},
      {"revert with a conflict",
       {"revert", "--no-edit", "HEAD~1"},
       "cannot commit while a revert is in progress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto& r = dir.path();
    init_repo(r);
    // c.txt differs between side and main, and main has two commits after the fork, so
    // cherry-picking side's commit conflicts, and so does reverting HEAD~1, since HEAD changed
    // c.txt again.
    commit_files(r, {{"c.txt", "base\n"}, {"s.txt", "s\n"}});
    git(r, {"checkout", "-q", "-b", "side"});
    commit_files(r, {{"c.txt", "side\n"}, {"side.txt", "x\n"}});
    git(r, {"checkout", "-q", "main"});
    commit_files(r, {{"c.txt", "main\n"}});
    commit_files(r, {{"c.txt", "main again\n"}});
    try_git(r, c.start);
    const std::string head = trimmed(git(r, {"rev-parse", "HEAD"}));
    EXPECT_EQ(commit_error(r, "msg", false), c.message);
    EXPECT_EQ(commit_error(r, "msg", true), c.message);
    EXPECT_EQ(trimmed(git(r, {"rev-parse", "HEAD"})), head);
  }
}

}  // namespace
}  // namespace brisenvolt::repo
