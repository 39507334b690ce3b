/*
 * Checks how the page's dialog payloads become option structs, and how chosen paths become a
 * picker reply. read_file_dialog_options is given the command name so that every error names both
 * the key `options` and the command. read_message_options reads the message, title, kind and
 * button choice. Each picker case compares the whole std::expected, so a case passes only when the
 * value or the exact error text matches.
 */
#include "bridge/dialog_options.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace brisenvolt::host::shell {
namespace {


// Absent options, null options and null fields inside all yield a default FileDialogOptions, and
// "multiple":false leaves the defaults as they are. A wrong JSON shape yields an error that names
// the type it found and the type it expected. A bytes payload fails because it has no key to read.
TEST(DialogOptions, ReadsThePickerOptionsThePageSends) {
  const struct {
    const char* name;
    Payload payload;
    std::expected<FileDialogOptions, std::string> result;
  } cases[] = {
      {"folder picker",
       payload(
           R"({"options":{"directory":true,"multiple":false,"title":"Add repository or group folder"}})"),
       FileDialogOptions{.directory = true, .title = "Add repository or group folder"}},
      {"theme file picker",
       payload(
           R"({"options":{"multiple":false,"filters":[{"name":"Theme JSON","extensions":["json"]}]}})"),
       FileDialogOptions{.filters = {{"Theme JSON", {"json"}}}}},
      {"no options", payload("{}"), FileDialogOptions{}},
      {"null options", payload(R"({"options":null})"), FileDialogOptions{}},
      {"nulls inside", payload(R"({"options":{"directory":null,"title":null,"filters":null}})"),
       FileDialogOptions{}},
      {"default path", payload(R"({"options":{"defaultPath":"/tmp"}})"),
       FileDialogOptions{.default_path = "/tmp"}},
      {"options not an object", payload(R"({"options":[true]})"),
       std::unexpected(std::string("invalid args `options` for command `dialog|open`: invalid "
                                   "type: sequence, expected struct OpenDialogOptions"))},
      {"directory not a bool", payload(R"({"options":{"directory":"yes"}})"),
       std::unexpected(std::string("invalid args `options` for command `dialog|open`: invalid "
                                   "type: string \"yes\", expected a boolean"))},
      {"filter without extensions", payload(R"({"options":{"filters":[{"name":"x"}]}})"),
       std::unexpected(std::string(
           "invalid args `options` for command `dialog|open`: missing field `extensions`"))},
      {"bytes", BytesPayload{{1}},
       std::unexpected(
           std::string("invalid args `options` for command `dialog|open`: command dialog|open "
                       "expected a value for key options but the IPC call used a bytes payload"))},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags any failure inside this iteration with the case name, so a table failure
    // points at its row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_file_dialog_options("dialog|open", c.payload), c.result);
  }
}

// The buttons value "ok_cancel" becomes the ok_cancel flag. A missing message fails naming that
// key. An unknown kind fails listing the three accepted variants in order.
TEST(DialogOptions, ReadsMessageOptions) {
  EXPECT_EQ(read_message_options(payload(R"({"message":"Sure?","buttons":"ok_cancel"})")),
            (MessageOptions{.message = "Sure?", .ok_cancel = true}));
  EXPECT_EQ(read_message_options(payload(R"({"message":"x","kind":"error","title":"T"})")),
            (MessageOptions{.message = "x", .title = "T", .kind = MessageKind::error}));
  EXPECT_EQ(read_message_options(payload("{}")).error(),
            "invalid args `message` for command `dialog|message`: command dialog|message missing "
            "required key message");
  EXPECT_EQ(read_message_options(payload(R"({"message":"x","kind":"loud"})")).error(),
            "invalid args `kind` for command `dialog|message`: unknown variant `loud`, expected "
            "`info`, `warning`, `error`");
}

// An empty selection answers JSON null whether or not multiple was asked. One path answers a
// quoted string with its inner quotes escaped, and several paths answer an array. A path holding a
// byte that is not UTF-8 gives a failed reply instead of an altered string.
TEST(DialogOptions, PickerReplies) {
  EXPECT_EQ(picker_reply({}, false), (Reply{true, "null"}));
  EXPECT_EQ(picker_reply({}, true), (Reply{true, "null"}));
  EXPECT_EQ(picker_reply({"/home/u/my \"repo\""}, false),
            (Reply{true, R"("/home/u/my \"repo\"")"}));
  EXPECT_EQ(picker_reply({"/a", "/b"}, true), (Reply{true, R"(["/a","/b"])"}));
  EXPECT_EQ(picker_reply({"/bad\xff"}, false),
            (Reply{false, "JSON error: path contains invalid UTF-8 characters"}));
}

}  // namespace
}  // namespace brisenvolt::host::shell
