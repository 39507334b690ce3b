#pragma once
// The per-user configuration directory: $XDG_CONFIG_HOME when it is absolute, else
// $HOME/.config, joined with the application identifier. Never created here.

#include <expected>
#include <filesystem>
#include <string>

namespace brisenvolt::host {

// Reads the environment anew on every call. Its error is the whole reply text of a store-backed
// command: "failed to resolve app config dir: unknown path".
std::expected<std::filesystem::path, std::string> resolve_config_dir();

}  // namespace brisenvolt::host
