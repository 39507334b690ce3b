/*
 * Checks status_label on single and combined status words: each row pairs a word with the label it
 * must get, and a word whose bits match several rows shows which row takes precedence over the
 * others.
 */
#include "classify.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::repo {
namespace {

// The first matching row wins, so combined status words show the precedence.
TEST(StatusLabel, FirstMatchingRowWins) {
  const struct {
    const char* name;
    unsigned int status;
    const char* label;
  } cases[] = {
      {"conflict beats everything", 0x8000 | 0x80 | 0x1 | 0x200, "conflicted"},
      {"untracked", 0x80, "untracked"},
      {"staged addition changed again", 0x1 | 0x100, "added"},
      {"staged addition deleted again", 0x1 | 0x200, "added"},
      {"staged modification deleted in the work tree", 0x2 | 0x200, "deleted"},
      {"staged deletion", 0x4, "deleted"},
      {"deletion beats rename", 0x8 | 0x200, "deleted"},
      {"staged rename", 0x8, "renamed"},
      {"work-tree rename", 0x800, "renamed"},
      {"rename beats type change", 0x800 | 0x10, "renamed"},
      {"staged type change", 0x10, "typechange"},
      {"work-tree type change", 0x400, "typechange"},
      {"staged modification", 0x2, "modified"},
      {"work-tree modification", 0x100, "modified"},
      {"unreadable", 0x1000, "modified"},
  };
  // SCOPED_TRACE tags any failed expectation with its row's name, so a failure among the fifteen
  // rows can be told apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(status_label(c.status), c.label);
  }
}

}  // namespace
}  // namespace brisenvolt::repo
