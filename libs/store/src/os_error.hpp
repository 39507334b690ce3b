#pragma once
// Operating-system failures as display text: the system's message, then " (os error N)".

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "brisenvolt/store/error.hpp"

namespace brisenvolt::store {

StoreError os_error(int code);
StoreError os_error(const std::error_code& ec);

// The whole file as bytes.
std::expected<std::string, StoreError> read_file(const std::filesystem::path& path);

}  // namespace brisenvolt::store
