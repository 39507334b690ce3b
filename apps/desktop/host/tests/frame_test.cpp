/*
 * Checks frame_reply and reply_tag. frame_reply wraps a Reply into the {"ok":...} text sent to the
 * page. reply_tag is the SHA-256 hex digest of a value's text, which lets a reply skip a value the
 * page already shows.
 */
#include "bridge/frame.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::host {
namespace {

TEST(ReplyFrame, TagIsTheSha256OfTheText) {
  // These are the standard SHA-256 digests of the empty string and "abc", written as lowercase
  // hex.
  EXPECT_EQ(reply_tag(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(reply_tag("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// An unless of nullopt gives the plain value. An empty unless or a different tag gives the value
// with its tag, and an equal tag gives the tag alone. An error ignores unless, is JSON-escaped,
// and has each invalid byte replaced by the UTF-8 bytes of U+FFFD.
TEST(ReplyFrame, FramesByTheShownTag) {
  const std::string tag = reply_tag("[1,2]");
  const std::string other = reply_tag("[1,3]");
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> unless;
    std::string framed;
  };
  const Case cases[] = {
      {"an unconditional request gets the plain value",
       {true, "[1,2]"},
       std::nullopt,
       R"({"ok":true,"value":[1,2]})"},
      {"no tag shown yet: the value with its tag",
       {true, "[1,2]"},
       "",
       R"({"ok":true,"value":{"tag":")" + tag + R"(","value":[1,2]}})"},
      {"the shown value: its tag alone",
       {true, "[1,2]"},
       tag,
       R"({"ok":true,"value":{"tag":")" + tag + R"("}})"},
      {"another value: the new one with its tag",
       {true, "[1,2]"},
       other,
       R"({"ok":true,"value":{"tag":")" + tag + R"(","value":[1,2]}})"},
      {"an error stays as it is",
       {false, "Repository not found"},
       tag,
       R"({"ok":false,"error":"Repository not found"})"},
      {"an error is quoted",
       {false, "a \"b\"\n"},
       std::nullopt,
       R"({"ok":false,"error":"a \"b\"\n"})"},
      // Text from the system may hold any bytes; the page gets valid UTF-8.
      {"an error that is not UTF-8",
       {false, "bad \xff name"},
       std::nullopt,
       "{\"ok\":false,\"error\":\"bad \xef\xbf\xbd name\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_reply(c.reply, c.unless), c.framed);
  }
}

}  // namespace
}  // namespace brisenvolt::host
