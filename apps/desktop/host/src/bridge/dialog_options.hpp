#pragma once
// The options the page passes to the dialog extension, read from the call's payload. Errors are
// the whole reply text, in the bridge's "invalid args" form.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bridge/invoke.hpp"

namespace brisenvolt::host {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// dialog|open and dialog|save take {options: {...}}.
struct FileDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title = {};
  std::optional<std::string> default_path = {};
  std::vector<FileFilter> filters = {};
  friend bool operator==(const FileDialogOptions&, const FileDialogOptions&) = default;
};

enum class MessageKind { info, warning, error };

// dialog|message takes {message, title?, kind?, buttons?}; with buttons "ok_cancel" it asks.
struct MessageOptions {
  std::string message;
  std::optional<std::string> title = {};
  MessageKind kind = MessageKind::info;
  bool ok_cancel = false;
  friend bool operator==(const MessageOptions&, const MessageOptions&) = default;
};

std::expected<FileDialogOptions, std::string> read_file_dialog_options(std::string_view operation,
                                                                       const Payload& payload);
std::expected<MessageOptions, std::string> read_message_options(const Payload& payload);

// The reply of a picker: null when nothing was chosen, a path, or with `multiple` a list of
// paths. Paths that are not UTF-8 make it "JSON error: path contains invalid UTF-8 characters".
Reply picker_reply(const std::vector<std::string>& paths, bool multiple);

}  // namespace brisenvolt::host
