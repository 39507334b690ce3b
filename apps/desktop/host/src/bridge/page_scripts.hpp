#pragma once
// The scripts injected into the page at document start, before any of its own: the bridge global
// and the two extensions' scripts.

#include <string>
#include <string_view>

namespace brisenvolt::host {

// window.__BRISENVOLT__.invoke(command, args) -> Promise, and invokeUnless(command, args, tag).
// Each call becomes one message text (bridge/request.hpp) handed to `post`, a JavaScript
// expression whose value is the transport: a function that sends one text and resolves with the
// reply's text, {"ok":true,"value":...} or {"ok":false,"error":"..."} (bridge/frame.hpp). The
// script resolves with the value or rejects with the error text as a plain string. The transport
// must hand the texts on in the order it was given them. A request larger than the host takes
// (kMaxRequestBytes) is refused here, with the host's text, before it is posted.
std::string bridge_script(std::string_view post);

// Hands Ctrl/Shift and new-window clicks on http, https, mailto and tel links to opener|open_url.
std::string_view opener_script();

// window.alert and window.confirm as calls of dialog|message.
std::string_view dialog_script();

}  // namespace brisenvolt::host
