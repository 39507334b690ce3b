#pragma once
// A request may carry the tag of the value the page already shows. Its reply then names its own
// tag and leaves the value out when the two are the same, so that a poll that brings nothing new
// costs the page and the main thread nothing: the command still runs in full, and the program
// keeps nothing between requests. The tag is the SHA-256 of the value's JSON text, in hex.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace brisenvolt::host::shell {

std::string reply_tag(std::string_view text);

// Without `unless`, or for an error, the reply as it is. Otherwise an ok reply's value becomes
// {"tag":T} when T is `unless`, else {"tag":T,"value":V}. Run it off the main thread: hashing a
// reply of megabytes takes milliseconds.
Reply conditional_reply(Reply reply, const std::optional<std::string>& unless);

}  // namespace brisenvolt::host::shell
