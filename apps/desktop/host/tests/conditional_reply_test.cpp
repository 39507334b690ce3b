/*
 * Checks reply_tag, the SHA-256 hex digest of a reply's text, against known digests, and checks
 * conditional_reply, which uses that tag so a caller holding a value's tag gets only the tag back
 * when the value is unchanged.
 */
#include "shell/conditional_reply.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::host::shell {
namespace {

TEST(ConditionalReply, TagIsTheSha256OfTheText) {
  EXPECT_EQ(reply_tag(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(reply_tag("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// No unless value gives the plain reply. An empty tag or a different tag gives {tag, value}, a
// matching tag gives {tag} alone, and an error passes through untouched whatever tag is shown.
TEST(ConditionalReply, AnswersByTheShownTag) {
  const std::string tag = reply_tag("[1,2]");
  const std::string other = reply_tag("[1,3]");
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> unless;
    Reply expected;
  };
  const Case cases[] = {
      {"an unconditional request gets the plain value", {true, "[1,2]"}, std::nullopt,
       {true, "[1,2]"}},
      {"no tag shown yet: the value with its tag", {true, "[1,2]"}, "",
       {true, R"({"tag":")" + tag + R"(","value":[1,2]})"}},
      {"the shown value: its tag alone", {true, "[1,2]"}, tag, {true, R"({"tag":")" + tag + R"("})"}},
      {"another value: the new one with its tag", {true, "[1,2]"}, other,
       {true, R"({"tag":")" + tag + R"(","value":[1,2]})"}},
      {"an error stays as it is", {false, "Repository not found"}, tag,
       {false, "Repository not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(conditional_reply(c.reply, c.unless), c.expected);
  }
}

}  // namespace
}  // namespace brisenvolt::host::shell
