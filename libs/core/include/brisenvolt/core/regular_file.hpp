#pragma once
// Reading a whole file that the user named, without ever blocking on it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisenvolt::core {

// Why a file could not be read: the errno value, or 0 for a pipe, socket or device.
struct ReadFailure {
  int os_code = 0;
};

inline constexpr std::string_view kNotARegularFile = "not a regular file";

// The whole file as bytes. Only a regular file is read: it is opened without blocking, so that a
// pipe in its place cannot hold the caller, and anything else is refused before a read could wait
// or never end (/dev/zero). A folder fails with EISDIR.
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path);

}  // namespace brisenvolt::core
