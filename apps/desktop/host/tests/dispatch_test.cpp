/*
 * Drives the command table through the call helper and through dispatch_invoke directly, checking
 * exact reply text for ping and repo_status and the refusal of names the table lacks. Arguments
 * are looked up key by key, so each argument error names both the key and the command. Keys and
 * command names match case-sensitively.
 */
#include "bridge/command.hpp"

#include <gtest/gtest.h>

#include "test_names.hpp"
#include "support.hpp"

namespace brisenvolt::host {
namespace {

// ping reads a missing or null name as "world" and keeps an empty name as given. A non-object
// payload such as [1] is read as having no name. Only a non-string name or a bytes payload fails.
TEST(Dispatch, Ping) {
  const struct {
    const char* name;
    Payload payload;
    Reply reply;
  } cases[] = {
      {"no name", payload("{}"), {true, R"({"message":"Brisenvolt says hi, world","core_version":"0.0.1"})"}},
      {"null name", payload(R"({"name":null})"), {true, R"({"message":"Brisenvolt says hi, world","core_version":"0.0.1"})"}},
      {"a name", payload(R"({"name":"friend"})"), {true, R"({"message":"Brisenvolt says hi, friend","core_version":"0.0.1"})"}},
      {"empty name", payload(R"({"name":""})"), {true, R"({"message":"Brisenvolt says hi, ","core_version":"0.0.1"})"}},
      {"array payload", payload("[1]"), {true, R"({"message":"Brisenvolt says hi, world","core_version":"0.0.1"})"}},
      {"wrong type", payload(R"({"name":5})"), {false, "invalid args `name` for command `ping`: invalid type: integer `5`, expected a string"}},
      {"bytes", BytesPayload{{0x7b, 0x7d}}, {false, "invalid args `name` for command `ping`: command ping expected a value for key name but the IPC call used a bytes payload"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("ping", c.payload), c.reply);
  }
}

// Only an exact match dispatches: a different case, a trailing space, the empty name and a
// framework operation such as dialog|open all miss. The sv literals keep an embedded NUL inside
// the view's length, which a plain C string would cut off.
TEST(Dispatch, DeclinesUnknownNames) {
  using namespace std::string_view_literals;
  // The whole name counts: one holding NUL is not the command before the NUL.
  for (std::string_view name :
       {"Ping"sv, "ping "sv, ""sv, "repo_Status"sv, "dialog|open"sv, "ping\0tail"sv, "ping\0"sv}) {
    EXPECT_FALSE(dispatch_invoke(command_table(), name, payload("{}"),
                                 testing::context_with(std::nullopt)))
        << name;
  }
  EXPECT_EQ(command_not_found("Ping"), "Command Ping not found");
  // command_not_found copies the name whole, an embedded NUL included.
  EXPECT_EQ(command_not_found("Nope\0x"sv), "Command Nope\0x not found"sv);
}

// A key spelled "Path" does not satisfy "path", and unknown keys such as "extra" are ignored. A
// folder that does not exist fails as not being a git repository.
TEST(Dispatch, RepoStatusArgumentsAndErrors) {
  EXPECT_EQ(call("repo_status", payload("{}")),
            (Reply{false, "invalid args `path` for command `repo_status`: command repo_status missing required key path"}));
  EXPECT_EQ(call("repo_status", payload(R"({"path":null})")),
            (Reply{false, "invalid args `path` for command `repo_status`: invalid type: null, expected a string"}));
  EXPECT_EQ(call("repo_status", payload(R"({"Path":"/"})")).text,
            "invalid args `path` for command `repo_status`: command repo_status missing required key path");
  TempDir dir;
  const auto missing = dir.str() + "/nope";
  EXPECT_EQ(call("repo_status", payload(R"({"path":")" + missing + R"(","extra":1})")),
            (Reply{false, "path is not a git repository: " + missing}));
}

// The reply is compact JSON. The id is the given path with a slash appended. A repository with no
// commits reports branch and head_short as null and is not dirty.
TEST(Dispatch, RepoStatusAnswersCompactJson) {
  TempDir dir;
  init_repo(dir.path());
  auto r = call("repo_status", payload(R"({"path":")" + dir.str() + R"("})"));
  EXPECT_EQ(r, (Reply{true, R"({"id":")" + dir.str() +
                                R"(/","branch":null,"head_short":null,"dirty":false,"ahead":null,"behind":null,"upstream":null})"}));
}

}  // namespace
}  // namespace brisenvolt::host
