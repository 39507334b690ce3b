#pragma once
// The reply as the bridge script reads it, framed once, in one buffer: {"ok":true,"value":V} or
// {"ok":false,"error":"E"}.
//
// A request may carry the tag of the value the page already shows. Its reply then names its own
// tag and leaves the value out when the two are the same, so that a poll that brings nothing new
// costs the page and the main thread nothing: the command still runs in full, and the program
// keeps nothing between requests. The tag is the SHA-256 of the value's JSON text, in hex.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace brisenvolt::host {

std::string reply_tag(std::string_view text);

// An error's text is made valid UTF-8 (each ill-formed piece becomes U+FFFD). Without `unless`,
// or for an error, the value is the reply's own; otherwise it is {"tag":T} when T is `unless`,
// else {"tag":T,"value":V}. Run it off the main thread: hashing and copying a reply of megabytes
// take milliseconds.
std::string frame_reply(const Reply& reply, const std::optional<std::string>& unless);

}  // namespace brisenvolt::host
