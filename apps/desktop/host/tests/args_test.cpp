/*
 * Covers Args, which reads one named argument from a command payload and returns either the value
 * or an error text of the form "invalid args `<key>` for command `<command>`: <reason>". Tables
 * pin down the exact reason for each wrong shape: absence, wrong JSON type, paths over
 * kMaxPathBytes, and bytes payloads. Keys match case-sensitively, and a payload that is not an
 * object is treated as if every key were missing. Of the accessors shown, only path and path_list
 * apply the length limit.
 */
#include "bridge/args.hpp"

#include <gtest/gtest.h>

#include "bridge/limits.hpp"
#include "support.hpp"

namespace brisenvolt::host {
namespace {

// For required_text, null is a type mismatch rather than absence, unlike optional_text further
// down; each JSON kind is named in the error, such as sequence for [] and map for {}.
TEST(Args, RequiredText) {
  const struct {
    const char* name;
    std::string_view payload;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {"present", R"({"path":"/a"})", "/a"},
      {"other keys ignored", R"({"path":"/a","x":1})", "/a"},
      {"absent", "{}", std::unexpected("invalid args `path` for command `cmd`: command cmd missing required key path")},
      {"case differs", R"({"Path":"/a"})", std::unexpected("invalid args `path` for command `cmd`: command cmd missing required key path")},
      {"payload not an object", R"(["/a"])", std::unexpected("invalid args `path` for command `cmd`: command cmd missing required key path")},
      {"null is a mismatch", R"({"path":null})", std::unexpected("invalid args `path` for command `cmd`: invalid type: null, expected a string")},
      {"integer", R"({"path":5})", std::unexpected("invalid args `path` for command `cmd`: invalid type: integer `5`, expected a string")},
      {"float", R"({"path":1.5})", std::unexpected("invalid args `path` for command `cmd`: invalid type: floating point `1.5`, expected a string")},
      {"boolean", R"({"path":true})", std::unexpected("invalid args `path` for command `cmd`: invalid type: boolean `true`, expected a string")},
      {"array", R"({"path":[]})", std::unexpected("invalid args `path` for command `cmd`: invalid type: sequence, expected a string")},
      {"object", R"({"path":{}})", std::unexpected("invalid args `path` for command `cmd`: invalid type: map, expected a string")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = payload(c.payload);
    // A fresh Args is built for each case, with the case's command name "cmd" showing up twice in
    // the expected text.
    EXPECT_EQ(Args("cmd", p).required_text("path"), c.result);
  }
}

// text_list keeps order and duplicates, takes an empty array as an empty list, and rejects either
// a non-array or the first element of the wrong type, here 7.
TEST(Args, TextList) {
  const auto ok = payload(R"({"relativePaths":["a","b","a"]})");
  EXPECT_EQ(Args("d", ok).text_list("relativePaths"), (std::vector<std::string>{"a", "b", "a"}));
  const auto empty = payload(R"({"relativePaths":[]})");
  EXPECT_EQ(Args("d", empty).text_list("relativePaths"), std::vector<std::string>{});
  const auto not_array = payload(R"({"relativePaths":"a"})");
  EXPECT_EQ(Args("d", not_array).text_list("relativePaths").error(),
            "invalid args `relativePaths` for command `d`: invalid type: string \"a\", expected a sequence");
  const auto bad_element = payload(R"({"relativePaths":["a",7]})");
  EXPECT_EQ(Args("d", bad_element).text_list("relativePaths").error(),
            "invalid args `relativePaths` for command `d`: invalid type: integer `7`, expected a string");
}

// A path longer than the system takes names nothing; thousands of ordinary paths still pass.
TEST(Args, PathsBeyondTheSystemsLimitAreRefused) {
  // A path of exactly kMaxPathBytes is accepted and one byte more is refused; the message quotes
  // both sizes.
  const std::string longest(kMaxPathBytes, 'p');
  const std::string too_long(kMaxPathBytes + 1, 'p');
  const std::string refused = "a path of " + std::to_string(kMaxPathBytes + 1) +
                              " bytes is longer than the system allows (" +
                              std::to_string(kMaxPathBytes) + " bytes)";
  // Encodes the text as a JSON string so it can be spliced into a payload.
  const auto text = [](const std::string& s) { return testing::json_text(s); };
  const struct {
    const char* name;
    std::string payload;
    std::optional<std::string> error;  // nullopt: accepted
  } cases[] = {
      {"a path at the limit", R"({"p":)" + text(longest) + "}", std::nullopt},
      {"a path one byte over", R"({"p":)" + text(too_long) + "}",
       "invalid args `p` for command `c`: " + refused},
      {"a list with one path over", R"({"p":["a",)" + text(too_long) + "]}",
       "invalid args `p` for command `c`: " + refused},
      // The type is checked first, as for every text.
      {"a number", R"({"p":5})",
       "invalid args `p` for command `c`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = payload(c.payload);
    const Args args("c", p);
    // The payload's shape chooses the accessor: a value that starts as an array goes through
    // path_list, anything else through path, so the table needs no extra column.
    const bool list = c.payload.starts_with(R"({"p":[)");
    std::optional<std::string> error;
    if (list) {
      if (auto r = args.path_list("p"); !r) error = r.error();
    } else if (auto r = args.path("p"); !r) {
      error = r.error();
    }
    EXPECT_EQ(error, c.error);
  }
  // Other texts have no such limit: a commit message may be longer than any path.
  const auto message = payload(R"({"m":)" + text(too_long) + "}");
  // required_text applies no length limit, so the same over-long text that path refuses comes back
  // unchanged.
  EXPECT_EQ(Args("c", message).required_text("m"), too_long);

  // 5000 entries from "folder/0.txt" to "folder/4999.txt" show that the limit applies to each
  // path, not to the list as a whole.
  std::string many = R"({"p":[)";
  for (int i = 0; i < 5000; ++i)
    many += (i ? "," : "") + text("folder/" + std::to_string(i) + ".txt");
  many += "]}";
  const auto listed = payload(many);
  ASSERT_TRUE(Args("c", listed).path_list("p"));
  EXPECT_EQ(Args("c", listed).path_list("p")->size(), 5000u);
}

// With a bytes payload, every accessor fails with the same message, which names both the key and
// the command.
TEST(Args, BytesPayloadFailsEveryKind) {
  const Payload bytes = BytesPayload{{1, 2, 3}};
  const std::string expected =
      "invalid args `name` for command `ping`: command ping expected a value for key name but the "
      "IPC call used a bytes payload";
  const Args args("ping", bytes);
  EXPECT_EQ(args.optional_text("name").error(), expected);
  EXPECT_EQ(args.required_text("name").error(), expected);
  EXPECT_EQ(args.text_list("name").error(), expected);
  EXPECT_EQ(args.raw_value("name").error(), expected);
}

// Absent and null both give nullopt, while an empty string is still a value.
TEST(Args, OptionalTextTakesNullAndAbsenceAsNoValue) {
  using Result = std::expected<std::optional<std::string>, std::string>;
  const auto absent = payload("{}");
  const auto null = payload(R"({"name":null})");
  const auto empty = payload(R"({"name":""})");
  EXPECT_EQ(Args("ping", absent).optional_text("name"), Result(std::nullopt));
  EXPECT_EQ(Args("ping", null).optional_text("name"), Result(std::nullopt));
  EXPECT_EQ(Args("ping", empty).optional_text("name"), Result(std::string()));
}

}  // namespace
}  // namespace brisenvolt::host
