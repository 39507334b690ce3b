#pragma once
// The scripts injected into the page at document start, before any of its own: the bridge global
// and the two extensions' scripts. The message handler they post to is kMessageHandler.

#include <string>
#include <string_view>

namespace brisenvolt::host::shell {

inline constexpr std::string_view kMessageHandler = "brisenvolt";

// window.__BRISENVOLT__.invoke(command, args) -> Promise. The host answers every message with a
// JSON envelope, {"ok":true,"value":...} or {"ok":false,"error":"..."}; the script resolves with
// the value or rejects with the error text as a plain string. A request larger than the host
// takes (kMaxRequestBytes) is refused here, with the host's text, before it is posted.
const std::string& bridge_script();

// Hands Ctrl/Shift and new-window clicks on http, https, mailto and tel links to opener|open_url.
std::string_view opener_script();

// window.alert and window.confirm as calls of dialog|message.
std::string_view dialog_script();

}  // namespace brisenvolt::host::shell
