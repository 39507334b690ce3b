#include "bridge/request.hpp"

#include "bridge/limits.hpp"
#include "brisenvolt/json/parse.hpp"

namespace brisenvolt::host {

namespace {

// Reads the message's members with the cursor, so that the arguments are parsed once, straight
// into the request, however large they are. A repeated member keeps its last value, as in any
// object the program reads.
std::expected<void, json::Error> read_members(json::Cursor& cursor, Request& request) {
  if (auto r = cursor.enter(); !r) return r;
  // The arguments may nest as deep as a JSON text of their own.
  cursor.leave();
  std::optional<std::string> name;
  std::optional<json::Value> args;
  bool bytes = false;
  bool first = true;
  for (;;) {
    auto key = cursor.map_next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (auto r = cursor.map_colon(); !r) return r;
    const bool text = cursor.peek_nonws() == '"';
    std::optional<std::string>* wanted = **key == "command"  ? &name
                                         : **key == "unless" ? &request.unless
                                                             : nullptr;
    if (wanted != nullptr && text) {
      auto s = cursor.parse_string();
      if (!s) return std::unexpected(s.error());
      *wanted = *std::move(s);
    } else if (**key == "args") {
      auto value = json::parse_value(cursor);
      if (!value) return std::unexpected(value.error());
      args = *std::move(value);
    } else {
      if (wanted != nullptr) wanted->reset();
      bytes = bytes || **key == "bytes";
      if (auto r = cursor.skip_value(); !r) return r;
    }
  }
  if (auto r = cursor.end_map(); !r) return r;
  if (auto r = cursor.end(); !r) return r;
  if (!name) {
    request.malformed = "the bridge message has no command name";
    return {};
  }
  request.name = *std::move(name);
  if (args) {
    request.payload = *std::move(args);
  } else {
    request.unless.reset();
    request.payload = bytes ? Payload(BytesPayload{}) : Payload(json::Value(json::Object{}));
  }
  return {};
}

}  // namespace

Request read_request(std::string_view message) {
  Request request;
  if (message.size() > kMaxRequestBytes) {
    request.malformed = request_too_large(message.size());
    return request;
  }
  json::Cursor cursor(message);
  if (cursor.peek_nonws() != '{') {
    auto whole = json::parse(message);
    request.malformed = whole ? "the bridge message is not an object" : whole.error().display();
    return request;
  }
  if (auto r = read_members(cursor, request); !r) {
    request = Request{};
    request.malformed = r.error().display();
  }
  return request;
}

}  // namespace brisenvolt::host
