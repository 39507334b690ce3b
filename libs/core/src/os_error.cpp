#include "brisenvolt/core/os_error.hpp"

#include <cerrno>
#include <system_error>

namespace brisenvolt::core {

// The system category's message is strerror's text without its shared buffer.
OsError os_error(int number) { return OsError{number, std::system_category().message(number)}; }

OsError last_os_error() { return os_error(errno); }

std::string display(const OsError& error) {
  if (error.number == 0) return error.message;
  return error.message + " (os error " + std::to_string(error.number) + ")";
}

std::string os_error_text(int number) { return display(os_error(number)); }

}  // namespace brisenvolt::core
