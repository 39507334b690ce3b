/*
 * Finds the per-user configuration directory from the environment. An absolute XDG_CONFIG_HOME
 * wins; otherwise an absolute HOME plus .config is used; either is joined with the application
 * identifier.
 */
#include "config_dir.hpp"

#include <cstdlib>
#include <optional>

#include "version.hpp"

namespace brisenvolt::host {

std::expected<std::filesystem::path, std::string> resolve_config_dir() {
  auto absolute = [](const char* v) -> std::optional<std::filesystem::path> {
    if (v == nullptr || *v == '\0') return std::nullopt;
    std::filesystem::path p(v);
    // A relative value is rejected rather than resolved against the working directory, so the
    // lookup falls through to the next variable.
    if (!p.is_absolute()) return std::nullopt;
    return p;
  };
  if (auto xdg = absolute(std::getenv("XDG_CONFIG_HOME"))) return *xdg / kAppIdentifier;
  if (auto home = absolute(std::getenv("HOME"))) return *home / ".config" / kAppIdentifier;
  return std::unexpected(std::string("failed to resolve app config dir: unknown path"));
}

}  // namespace brisenvolt::host
