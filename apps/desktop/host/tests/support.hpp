#pragma once
// Helpers for calling the bridge from tests: a payload from JSON text, and a context whose
// configuration directory is a given folder (or unresolvable).

#include <filesystem>
#include <optional>
#include <string_view>

#include "bridge/invoke.hpp"
#include "brisenvolt/json/parse.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::host::testing {

inline Payload payload(std::string_view json_text) { return Payload(*json::parse(json_text)); }

// A text as a JSON string, for building payloads around paths.
inline std::string json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// {"path":"..."} for a folder.
inline std::string path_payload(const std::filesystem::path& p) {
  return R"({"path":)" + json_text(p.string()) + "}";
}

inline Context context_with(std::optional<std::filesystem::path> config_dir) {
  return Context{[config_dir]() -> std::expected<std::filesystem::path, std::string> {
    if (!config_dir) return std::unexpected(std::string("failed to resolve app config dir: unknown path"));
    return *config_dir;
  }};
}

// Runs a command that must exist.
inline Reply call(std::string_view name, const Payload& p, const Context& c = context_with(std::nullopt)) {
  auto r = dispatch_invoke(name, p, c);
  if (!r) return Reply{false, "<declined>"};
  return *r;
}

}  // namespace brisenvolt::host::testing
