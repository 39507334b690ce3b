#include "brisenvolt/core/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace brisenvolt::core {
namespace {

TEST(OsError, DisplayAddsTheNumberOnlyWhenThereIsOne) {
  // The error, and its text: with a system number, and without one (the message alone).
  const std::pair<OsError, std::string> cases[] = {
      {os_error(ENOENT), "No such file or directory (os error 2)"},
      {os_error(EACCES), "Permission denied (os error 13)"},
      {OsError{0, "stream did not contain valid UTF-8"}, "stream did not contain valid UTF-8"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(display(error), text);
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(OsError, LastOsErrorReadsErrno) {
  errno = ENOTDIR;
  EXPECT_EQ(last_os_error(), (OsError{ENOTDIR, "Not a directory"}));
}

}  // namespace
}  // namespace brisenvolt::core
