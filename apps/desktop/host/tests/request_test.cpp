/*
 * Checks read_request, which turns a raw message posted by the page into a Request. The Request
 * holds a command name, a payload of JSON arguments or bytes, an optional unless tag and a
 * malformed text. Read flattens a Request into plain fields so that a table of cases can state
 * each expected result. A second test checks the size limit, which is applied before parsing, and
 * the nesting depth the arguments may reach.
 */
#include "bridge/request.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "bridge/limits.hpp"
#include "brisenvolt/json/cursor.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::host {
namespace {

// What a read request holds, in a form a table can state: the payload as text ("bytes" for a
// bytes payload), or the text the page is answered with.
struct Read {
  std::string name;
  std::string payload;
  // Absent when no text tag applies; an empty text is kept as a tag.
  std::optional<std::string> unless;
  // Empty for a readable message. Otherwise it holds the text the page is answered with, and the
  // name is empty and the payload null.
  std::string malformed;
  friend bool operator==(const Read&, const Read&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Read& r) {
    return out << "{" << r.name << ", " << r.payload << ", " << r.unless.value_or("<none>") << ", "
               << r.malformed << "}";
  }
};

// A bytes payload has no JSON text and shows as the word bytes. A JSON payload is written back
// through to_text, so spacing is normalized: " [1] " comes out as "[1]".
Read read(std::string_view message) {
  const Request r = read_request(message);
  const auto* value = std::get_if<json::Value>(&r.payload);
  return Read{r.name, value != nullptr ? json::to_text(*value) : "bytes", r.unless, r.malformed};
}

// Missing args become an empty object, and args that are present stay as given, even null. The
// unless tag is kept only alongside args and only when it is a text. args win over bytes in either
// order, other members are skipped, and a repeated member keeps its last value.
TEST(ReadRequest, ReadsTheBridgeScriptsMessages) {
  const struct {
    const char* name;
    std::string message;
    Read read;
  } cases[] = {
      {"a command with arguments",
       R"({"command":"ping","args":{"name":"a"}})",
       {"ping", R"({"name":"a"})", std::nullopt, ""}},
      {"with a tag",
       R"({"command":"repo_diff","args":{"path":"/r"},"unless":"ab12"})",
       {"repo_diff", R"({"path":"/r"})", "ab12", ""}},
      {"the members in any order",
       R"({"unless":"", "args":[1] ,"command":"x"})",
       {"x", "[1]", "", ""}},
      {"arguments that are not an object",
       R"({"command":"ping","args":null})",
       {"ping", "null", std::nullopt, ""}},
      {"no arguments", R"({"command":"ping"})", {"ping", "{}", std::nullopt, ""}},
      {"a tag without arguments is dropped",
       R"({"command":"ping","unless":"t"})",
       {"ping", "{}", std::nullopt, ""}},
      {"a tag that is not a text",
       R"({"command":"ping","args":{},"unless":5})",
       {"ping", "{}", std::nullopt, ""}},
      {"bytes", R"({"command":"ping","bytes":2})", {"ping", "bytes", std::nullopt, ""}},
      {"arguments win over bytes",
       R"({"command":"ping","bytes":2,"args":{}})",
       {"ping", "{}", std::nullopt, ""}},
      {"other members are skipped",
       R"({"command":"ping","x":{"y":[1,{}]},"args":{}})",
       {"ping", "{}", std::nullopt, ""}},
      {"a repeated member keeps its last value",
       R"({"command":"a","command":"b","args":{}})",
       {"b", "{}", std::nullopt, ""}},
      {"a name holding NUL stays whole",
       R"({"command":"ping\u0000x","args":{}})",
       {std::string("ping\0x", 6), "{}", std::nullopt, ""}},
      // Direct posts that did not come from the bridge script.
      {"not JSON",
       "{",
       {"", "null", std::nullopt, "EOF while parsing an object at line 1 column 1"}},
      {"not an object", "[]", {"", "null", std::nullopt, "the bridge message is not an object"}},
      {"no command",
       R"({"args":{}})",
       {"", "null", std::nullopt, "the bridge message has no command name"}},
      {"a command that is not a text",
       R"({"command":7,"args":{}})",
       {"", "null", std::nullopt, "the bridge message has no command name"}},
      {"a text after the message",
       R"({"command":"ping"} x)",
       {"", "null", std::nullopt, "trailing characters at line 1 column 20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.message), c.read);
  }
}

// A message beyond the limit is refused before it is parsed; one at the limit is read whole, and
// its arguments may nest as deep as a JSON text of their own.
TEST(ReadRequest, RefusesMessagesBeyondTheLimit) {
  // message_of pads the commit message with m until the message is exactly size bytes, so the
  // limit is hit to the byte. size must exceed head plus tail, or the subtraction wraps.
  const std::string head = R"({"command":"commit_repo","args":{"message":")";
  const std::string tail = R"("}})";
  const auto message_of = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'm') + tail;
  };
  // A message of exactly kMaxRequestBytes is parsed normally and keeps its name.
  const std::string at_limit = message_of(kMaxRequestBytes);
  const Request whole = read_request(at_limit);
  EXPECT_EQ(whole.malformed, "");
  EXPECT_EQ(whole.name, "commit_repo");

  // One byte over the limit and 50 << 20 bytes are both refused, and the text states the size
  // received.
  for (const std::size_t size : {kMaxRequestBytes + 1, std::size_t{50} << 20}) {
    SCOPED_TRACE(size);
    // Refused unread: a text that is not even JSON gets the same answer.
    EXPECT_EQ(read_request(message_of(size)).malformed,
              "the request is " + std::to_string(size) +
                  " bytes, more than the 16777216 a command may take; nothing was run");
    // A run of open braces is not JSON, yet it gets request_too_large's text, which shows the size
    // is checked before any parsing.
    EXPECT_EQ(read_request(std::string(size, '{')).malformed, request_too_large(size));
  }

  // Only the arguments nest: depth opening brackets followed by depth closing ones.
  const auto nested = [](int depth) {
    return R"({"command":"set_preferences","args":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  // Nesting of exactly Cursor::kMaxDepth is still read, while one more level trips the parser's
  // recursion limit.
  EXPECT_EQ(read_request(nested(json::Cursor::kMaxDepth)).malformed, "");
  EXPECT_TRUE(read_request(nested(json::Cursor::kMaxDepth + 1))
                  .malformed.starts_with("recursion limit exceeded"));
}

}  // namespace
}  // namespace brisenvolt::host
