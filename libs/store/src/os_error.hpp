#pragma once
// Operating-system failures as display text: the system's message, then " (os error N)".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "brisenvolt/store/error.hpp"

namespace brisenvolt::store {

StoreError os_error(int code);
StoreError os_error(const std::error_code& ec);

inline constexpr std::string_view kNotARegularFile = "not a regular file";

// The whole file as bytes. Only a regular file is read: a folder fails with the system's
// "Is a directory", a pipe, socket or device with kNotARegularFile, and neither ever blocks.
std::expected<std::string, StoreError> read_regular_file(const std::filesystem::path& path);

}  // namespace brisenvolt::store
