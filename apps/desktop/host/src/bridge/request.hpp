#pragma once
// One request of the page, as the bridge script sends it to either transport (the window's
// message handler, the dev server's POST): one JSON text,
//   {"command": name, "args": value, "unless": tag}   (args: the payload; unless: optional)
//   {"command": name, "bytes": count}                 (a bytes payload, whose content no command
//                                                      reads, so it is not sent)

#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace brisenvolt::host {

struct Request {
  std::string name;
  Payload payload;
  std::string origin;                 // of the page that sent it; the transport fills it in
  std::string malformed;              // non-empty: the message could not be read, and this is why
  std::optional<std::string> unless;  // the tag of the value the page shows (frame_reply)
};

// Reads one message. Its size is checked first (kMaxRequestBytes), so that a message too large
// is refused before it is parsed. A message without args or bytes has the payload {}. Every
// failure is a Request whose `malformed` holds the text the page is answered with.
Request read_request(std::string_view message);

}  // namespace brisenvolt::host
