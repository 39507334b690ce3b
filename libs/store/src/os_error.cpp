/*
 * Turns operating-system failures into StoreError values carrying core's display text.
 * read_regular_file wraps core's reader with these texts.
 */
#include "os_error.hpp"

#include "brisenvolt/core/os_error.hpp"
#include "brisenvolt/core/regular_file.hpp"

namespace brisenvolt::store {

StoreError os_error(int code) { return StoreError{core::os_error_text(code)}; }

StoreError os_error(const std::error_code& ec) {
  // Only these categories carry errno values. Codes from other categories keep their own message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error(ec.value());
  }
  return StoreError{ec.message()};
}

std::expected<std::string, StoreError> read_regular_file(const std::filesystem::path& path) {
  auto bytes = core::read_regular_file(path);
  if (bytes) return std::move(*bytes);
  // An os_code of 0 marks a file that exists but is not regular, which has no errno to show.
  if (bytes.error().os_code == 0)
    return std::unexpected(StoreError{std::string(core::kNotARegularFile)});
  return std::unexpected(os_error(bytes.error().os_code));
}

}  // namespace brisenvolt::store
