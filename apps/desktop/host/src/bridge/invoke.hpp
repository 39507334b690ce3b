#pragma once
// What travels between the page and a command: the payload it sends, what a command may take
// from the calling window, and the reply. No GTK here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brisenvolt/json/value.hpp"

namespace brisenvolt::host {

// A page may send raw bytes instead of JSON; no command accepts them.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<json::Value, BytesPayload>;

// What a command may take from the calling window: the configuration directory's resolution.
// Its error is already the whole reply text ("failed to resolve app config dir: ...").
struct Context {
  std::function<std::expected<std::filesystem::path, std::string>()> config_dir;
};

// ok: text is the reply's compact JSON. !ok: text is the error text the page is rejected with.
struct Reply {
  bool ok = true;
  std::string text;
  friend bool operator==(const Reply&, const Reply&) = default;
};

// The text the host answers for a declined name.
std::string command_not_found(std::string_view name);

}  // namespace brisenvolt::host
