/*
 * Turns the page's dialog payloads into FileDialogOptions and MessageOptions, and a picker's
 * chosen paths into its reply. The file reader takes the `options` object through Args and fills
 * each field with a small reader that keeps the default for an absent or null key. Each inner
 * error is wrapped by Args::invalid under `options`, so the page learns which argument was wrong.
 * The message reader takes its fields from the payload's top level and maps the two enumerated
 * texts by exact, case-sensitive comparison.
 */
#include "bridge/dialog_options.hpp"

#include "bridge/args.hpp"
#include "bridge/reply.hpp"
#include "brisenvolt/core/utf8.hpp"
#include "brisenvolt/json/describe.hpp"

namespace brisenvolt::host {

namespace {

using json::Value;

// The text names the value's actual kind, from json::describe, against the expected one.
std::string mismatch(const Value& v, std::string_view expected) {
  return json::invalid_type(json::describe(v), expected);
}

// Each reader: absent and null leave the default.
std::expected<void, std::string> read_bool(const Value& obj, std::string_view key, bool& out) {
  const Value* v = obj.find(key);
  if (v == nullptr || v->is_null()) return {};
  if (const bool* b = v->as_bool()) {
    out = *b;
    return {};
  }
  return std::unexpected(mismatch(*v, "a boolean"));
}

std::expected<void, std::string> read_text(const Value& obj, std::string_view key,
                                           std::optional<std::string>& out) {
  const Value* v = obj.find(key);
  if (v == nullptr || v->is_null()) return {};
  if (const auto* s = v->as_string()) {
    out = *s;
    return {};
  }
  return std::unexpected(mismatch(*v, "a string"));
}

// Filters are appended to `out`, and an error part-way leaves the ones read before it, though the
// caller then drops the options. Within a filter, `name` and `extensions` are required and a null
// one fails as a mismatch; an empty extensions list is accepted.
std::expected<void, std::string> read_filters(const Value& obj, std::vector<FileFilter>& out) {
  const Value* v = obj.find("filters");
  if (v == nullptr || v->is_null()) return {};
  const auto* list = v->as_array();
  if (list == nullptr) return std::unexpected(mismatch(*v, "a sequence"));
  for (const auto& item : *list) {
    if (item.as_object() == nullptr) return std::unexpected(mismatch(item, "struct DialogFilter"));
    FileFilter f;
    const Value* name = item.find("name");
    if (name == nullptr) return std::unexpected(json::missing_field("name"));
    if (name->as_string() == nullptr) return std::unexpected(mismatch(*name, "a string"));
    f.name = *name->as_string();
    const Value* exts = item.find("extensions");
    if (exts == nullptr) return std::unexpected(json::missing_field("extensions"));
    if (exts->as_array() == nullptr) return std::unexpected(mismatch(*exts, "a sequence"));
    // Each extension is kept as given: no dot is stripped and nothing is lower-cased.
    for (const auto& e : *exts->as_array()) {
      if (e.as_string() == nullptr) return std::unexpected(mismatch(e, "a string"));
      f.extensions.push_back(*e.as_string());
    }
    out.push_back(std::move(f));
  }
  return {};
}

}  // namespace

std::expected<FileDialogOptions, std::string> read_file_dialog_options(std::string_view operation,
                                                                       const Payload& payload) {
  Args args(operation, payload);
  FileDialogOptions options;
  auto raw = args.raw_value("options");
  // Any failure of raw_value with a JSON payload gives the default options; with a bytes payload
  // its error is returned as it is.
  if (!raw) {
    // No options at all is the plain file picker.
    if (std::holds_alternative<json::Value>(payload)) return options;
    return std::unexpected(raw.error());
  }
  // An explicit null also gives the defaults, so {options: null} reads the same as no options.
  if (raw->is_null()) return options;
  if (raw->as_object() == nullptr) {
    return std::unexpected(args.invalid("options", mismatch(*raw, "struct OpenDialogOptions")));
  }
  // Adds the `options` argument's framing to an inner reader's error; success passes through
  // unchanged.
  auto wrap = [&](std::expected<void, std::string> r) -> std::expected<void, std::string> {
    if (!r) return std::unexpected(args.invalid("options", r.error()));
    return {};
  };
  // Fields are read in a fixed order, and only the first failing one is reported.
  if (auto r = wrap(read_bool(*raw, "directory", options.directory)); !r)
    return std::unexpected(r.error());
  if (auto r = wrap(read_bool(*raw, "multiple", options.multiple)); !r)
    return std::unexpected(r.error());
  if (auto r = wrap(read_text(*raw, "title", options.title)); !r) return std::unexpected(r.error());
  if (auto r = wrap(read_text(*raw, "defaultPath", options.default_path)); !r)
    return std::unexpected(r.error());
  if (auto r = wrap(read_filters(*raw, options.filters)); !r) return std::unexpected(r.error());
  return options;
}

// `message` must be present; `title`, `kind` and `buttons` may be left out and then keep their
// defaults.
std::expected<MessageOptions, std::string> read_message_options(const Payload& payload) {
  Args args("dialog|message", payload);
  MessageOptions options;
  auto message = args.required_text("message");
  if (!message) return std::unexpected(message.error());
  options.message = *std::move(message);
  auto title = args.optional_text("title");
  if (!title) return std::unexpected(title.error());
  options.title = *std::move(title);
  auto kind = args.optional_text("kind");
  if (!kind) return std::unexpected(kind.error());
  // Only the three exact lower-case names are accepted; for example "Warning" fails as an unknown
  // variant.
  if (*kind) {
    if (**kind == "info")
      options.kind = MessageKind::info;
    else if (**kind == "warning")
      options.kind = MessageKind::warning;
    else if (**kind == "error")
      options.kind = MessageKind::error;
    else {
      return std::unexpected(
          args.invalid("kind", json::unknown_variant(**kind, "`info`, `warning`, `error`")));
    }
  }
  auto buttons = args.optional_text("buttons");
  if (!buttons) return std::unexpected(buttons.error());
  // "ok" keeps a single button; "ok_cancel" turns the message into a question.
  if (*buttons) {
    if (**buttons == "ok")
      options.ok_cancel = false;
    else if (**buttons == "ok_cancel")
      options.ok_cancel = true;
    else {
      return std::unexpected(
          args.invalid("buttons", json::unknown_variant(**buttons, "`ok`, `ok_cancel`")));
    }
  }
  return options;
}

Reply picker_reply(const std::vector<std::string>& paths, bool multiple) {
  // Every path is checked before anything is written, so one bad path turns the whole reply into
  // an error even when the others are fine.
  for (const auto& p : paths) {
    if (!core::is_valid_utf8(p)) {
      return reply_error("JSON error: path contains invalid UTF-8 characters");
    }
  }
  // An empty list is null whatever `multiple` says.
  if (paths.empty()) return reply_null();
  return reply_json([&](json::Writer& out) {
    // Without `multiple` only the first path is sent, even when several were given.
    if (!multiple) {
      out.string(paths.front());
      return;
    }
    out.begin_array();
    for (const auto& p : paths) out.string(p);
    out.end_array();
  });
}

}  // namespace brisenvolt::host
