/*
 * Builds the refusal texts for oversized requests and overlong paths; the size_t overload formats
 * its number and reuses the text overload, so a 20000000-byte request reads "the request is
 * 20000000 bytes, more than the 16777216 a command may take; nothing was run".
 */
#include "bridge/limits.hpp"

namespace brisenvolt::host {

std::string request_too_large(std::string_view size) {
  return "the request is " + std::string(size) + " bytes, more than the " +
         std::to_string(kMaxRequestBytes) + " a command may take; nothing was run";
}

std::string request_too_large(std::size_t size) { return request_too_large(std::to_string(size)); }

std::string path_too_long(std::size_t size) {
  return "a path of " + std::to_string(size) + " bytes is longer than the system allows (" +
         std::to_string(kMaxPathBytes) + " bytes)";
}

}  // namespace brisenvolt::host
