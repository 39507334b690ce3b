/*
 * Exercises the endpoint every page request passes through. It checks the origin first, then the
 * command table, then the granted operation set and the implemented operations, and finally frames
 * the reply. Fixture wraps testing::RealEndpoint with a single implemented operation, dialog|open,
 * which echoes its payload and counts its calls. Each request is sent under a fresh numeric key,
 * and its framed text is read back under that key. The permissions test pins the granted set's
 * size, order and uniqueness.
 */
#include "bridge/endpoint.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/frame.hpp"
#include "bridge/navigation.hpp"
#include "bridge/permissions.hpp"
#include "brisenvolt/json/writer.hpp"
#include "real_endpoint.hpp"
#include "support.hpp"

namespace brisenvolt::host {
namespace {


// The origin defaults to kOrigin, the only origin the cases accept. The last two members start
// empty; tests set malformed and unless on them by name afterwards.
Request request(std::string name, std::string args = "{}",
                std::string origin = std::string(kOrigin)) {
  return Request{std::move(name), payload(args), std::move(origin), {}, {}};
}

// The endpoint over the real command table, with one implemented operation that echoes its
// payload and counts its calls.
struct Fixture {
  // Lets the test prove that a refused request never runs the operation.
  int echo_calls = 0;
  testing::RealEndpoint endpoint{context_with(std::nullopt),
                                 {{"dialog|open", [this](const Payload& p, void*, Done done) {
                                     ++echo_calls;
                                     done(Reply{true, json::to_text(std::get<json::Value>(p))});
                                   }}}};
  // Bumped on each send so that every request gets its own key.
  int sent = 0;

  std::string framed(Request r) {
    const std::string key = std::to_string(sent++);
    endpoint.send(key, std::move(r));
    return endpoint.framed(key);
  }
  // Unframes the reply so that cases compare Reply values rather than framed JSON.
  Reply answer(Request r) { return testing::unframe(framed(std::move(r))); }
};

// Order shows in the cases. ping from another origin is refused by origin even though it is a
// command. Window|title is granted but not implemented here, so it is not found. Origins compare
// exactly, so a port on the expected scheme or an empty origin is refused, and the error repeats
// the origin verbatim.
TEST(Endpoint, RoutesEveryRequestThroughOnePath) {
  Fixture f;
  const struct {
    const char* name;
    Request request;
    Reply reply;
  } cases[] = {
      {"a command",
       request("ping", R"({"name":"desk"})"),
       {true, R"({"message":"Brisenvolt says hi, desk","core_version":"0.0.1"})"}},
      {"a declined name", request("Nope"), {false, "Command Nope not found"}},
      {"a granted operation",
       request("dialog|open", R"({"options":{"directory":true}})"),
       {true, R"({"options":{"directory":true}})"}},
      {"an operation outside the set",
       request("shell|execute"),
       {false, "Command shell|execute not allowed by ACL"}},
      {"an operation of a granted facility",
       request("dialog|ask"),
       {false, "Command dialog|ask not allowed by ACL"}},
      {"a case variant of a granted one",
       request("Dialog|open"),
       {false, "Command Dialog|open not allowed by ACL"}},
      {"granted but not implemented",
       request("window|title"),
       {false, "Command window|title not found"}},
      {"another origin",
       request("ping", "{}", "http://127.0.0.1:8000"),
       {false, "Command ping not allowed from origin http://127.0.0.1:8000"}},
      {"another origin, framework operation",
       request("dialog|open", "{}", "https://example.com"),
       {false, "Command dialog|open not allowed from origin https://example.com"}},
      {"no origin", request("ping", "{}", ""), {false, "Command ping not allowed from origin "}},
      {"a look-alike origin",
       request("ping", "{}", "brisenvolt://localhost:1"),
       {false, "Command ping not allowed from origin brisenvolt://localhost:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.answer(c.request), c.reply);
  }
  EXPECT_EQ(f.echo_calls, 1);  // refused calls never reach the operation

  // A request already marked malformed answers its parse error text unchanged and is not looked
  // up.
  Request malformed = request("ping");
  malformed.malformed = "EOF while parsing a value at line 1 column 0";
  EXPECT_EQ(f.answer(malformed), (Reply{false, "EOF while parsing a value at line 1 column 0"}));
}

// A tag given with the request frames the reply, for commands and operations alike; an error is
// never tagged.
TEST(Endpoint, FramesTaggedReplies) {
  Fixture f;
  const std::string ping = R"({"message":"Brisenvolt says hi, world","core_version":"0.0.1"})";
  // The tag of ping's reply text is what a page that already shows that value would send back.
  const std::string tag = reply_tag(ping);
  // unless set to "" means the page shows nothing yet; set to the current tag, it means the page
  // already has this value, so only the tag returns.
  const auto tagged = [](Request r, std::string unless) {
    r.unless = std::move(unless);
    return r;
  };
  const struct {
    const char* name;
    Request request;
    std::string framed;
  } cases[] = {
      {"no tag", request("ping"), R"({"ok":true,"value":)" + ping + "}"},
      {"a new value", tagged(request("ping"), ""),
       R"({"ok":true,"value":{"tag":")" + tag + R"(","value":)" + ping + "}}"},
      {"the shown value", tagged(request("ping"), tag),
       R"({"ok":true,"value":{"tag":")" + tag + R"("}})"},
      {"an operation", tagged(request("dialog|open", "[]"), ""),
       R"({"ok":true,"value":{"tag":")" + reply_tag("[]") + R"(","value":[]}})"},
      {"an error", tagged(request("ping", R"({"name":1})"), tag),
       R"({"ok":false,"error":"invalid args `name` for command `ping`: invalid type: integer `1`, expected a string"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.framed(c.request), c.framed);
  }
}

// The granted set is sorted and holds no duplicates, so its 93 entries are distinct. Commands like
// ping and repo_status are never granted, since they go through the command table. Neighbouring
// names such as dialog|confirm or window|set_title are refused as well.
TEST(Permissions, GrantsTheDefaultSetAndNoCommand) {
  const auto granted = granted_operations();
  EXPECT_EQ(granted.size(), 93u);
  EXPECT_TRUE(std::ranges::is_sorted(granted));
  EXPECT_EQ(std::ranges::adjacent_find(granted), granted.end());
  for (std::string_view op : {"dialog|open", "dialog|save", "dialog|message", "opener|open_url",
                              "opener|reveal_item_in_dir", "window|title", "path|join"}) {
    EXPECT_TRUE(is_granted(op)) << op;
  }
  for (std::string_view op : {"ping", "repo_status", "dialog|confirm", "window|set_title",
                              "window|close", "opener|open_path", "fs|read_file", "shell|open"}) {
    EXPECT_FALSE(is_granted(op)) << op;
  }
  EXPECT_EQ(not_allowed_by_acl("fs|read_file"), "Command fs|read_file not allowed by ACL");
}

}  // namespace
}  // namespace brisenvolt::host
