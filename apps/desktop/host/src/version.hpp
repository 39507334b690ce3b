/*
 * Fixed identity strings of the host: its version, application identifier and log target.
 */
#pragma once

#include <string_view>

namespace brisenvolt::host {

inline constexpr std::string_view kVersion = "0.0.1";
inline constexpr std::string_view kAppIdentifier = "dev.brisenvolt.desktop";
inline constexpr std::string_view kLogTarget = "brisenvolt_desktop_lib";

}  // namespace brisenvolt::host
