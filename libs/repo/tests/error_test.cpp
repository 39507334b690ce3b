#include "brisenvolt/repo/error.hpp"

#include <git2.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "git.hpp"

namespace brisenvolt::repo {
namespace {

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
      {"last named class and code", GitError{"m", 34, -37}, "m; class=Http (34); code=Timeout (-37)"},
      {"os error with number", OsError{2, "No such file or directory"},
       "No such file or directory (os error 2)"},
      {"io error without number", OsError{0, "stream did not contain valid UTF-8"},
       "stream did not contain valid UTF-8"},
      {"engine message", EngineMessage{"no git remote configured"}, "no git remote configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display(c.error), c.text);
  }
}

TEST(Display, NamesEveryTableEntry) {
  EXPECT_STREQ(git_class_name(1), "NoMemory");
  EXPECT_STREQ(git_class_name(33), "Sha1");
  EXPECT_EQ(git_class_name(0), nullptr);
  for (int code : {-1, -2, -25, -32}) EXPECT_EQ(git_code_name(code), nullptr) << code;
  EXPECT_STREQ(git_code_name(-33), "HashsumMismatch");
}

TEST(Display, ShowsARealLibgit2Failure) {
  testing::TempDir dir;
  testing::git(dir.path(), {"init", "-q", "--bare", "bare.git"});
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

TEST(Display, NoRecordedErrorIsAnEmptyMessageOfClassZero) {
  git::ensure_init();
  git_error_clear();
  const auto e = git::last_error(-3);
  EXPECT_EQ(e.message, "");
  EXPECT_EQ(e.klass, 0);
  EXPECT_EQ(display(e), "; code=NotFound (-3)");
}

}  // namespace
}  // namespace brisenvolt::repo
