#pragma once
// Operating-system failures as the store's errors, with core's display text.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "brisenvolt/store/error.hpp"

namespace brisenvolt::store {

StoreError os_error(int code);
StoreError os_error(const std::error_code& ec);

// core::read_regular_file with the store's error texts: the system's message, or "not a regular
// file" for a pipe, socket or device.
std::expected<std::string, StoreError> read_regular_file(const std::filesystem::path& path);

}  // namespace brisenvolt::store
