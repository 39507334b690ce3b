/*
 * Reads a whole file, but only after fstat on the opened descriptor shows it is a regular file. A
 * failure carries errno, EISDIR for a folder, or 0 for any other type that is not a regular file.
 */
#include "brisenvolt/core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "brisenvolt/core/fd.hpp"
#include "brisenvolt/core/files.hpp"

namespace brisenvolt::core {

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which is then rejected as not regular.
  // O_NOCTTY keeps a terminal from becoming the controlling terminal.
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return std::unexpected(ReadFailure{errno});
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(ReadFailure{errno});
  if (S_ISDIR(st.st_mode)) return std::unexpected(ReadFailure{EISDIR});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadFailure{0});
  auto bytes = read_all(file.get());
  if (!bytes) return std::unexpected(ReadFailure{bytes.error().number});
  return std::move(*bytes);
}

}  // namespace brisenvolt::core
