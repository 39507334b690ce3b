#include "brisenvolt/core/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace brisenvolt::core {
namespace {

TEST(OsError, DisplayAddsTheNumberOnlyWhenThereIsOne) {
  const struct {
    const char* name;
    OsError error;
    std::string text;
  } cases[] = {
      {"system number", os_error(ENOENT), "No such file or directory (os error 2)"},
      {"another number", os_error(EACCES), "Permission denied (os error 13)"},
      {"no number: the message alone", OsError{0, "stream did not contain valid UTF-8"},
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display(c.error), c.text);
  }
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(OsError, LastOsErrorReadsErrno) {
  errno = ENOTDIR;
  EXPECT_EQ(last_os_error(), (OsError{ENOTDIR, "Not a directory"}));
}

}  // namespace
}  // namespace brisenvolt::core
