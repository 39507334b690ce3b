#include "os_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisenvolt::store {

StoreError os_error(int code) {
  return StoreError{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

StoreError os_error(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error(ec.value());
  }
  return StoreError{ec.message()};
}

std::expected<std::string, StoreError> read_regular_file(const std::filesystem::path& path) {
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };
  // Opened without blocking so that a pipe in its place cannot hold the caller; then anything but
  // a regular file is refused before a read could wait or never end (/dev/zero).
  const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(os_error(errno));
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return std::unexpected(os_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(StoreError{std::string(kNotARegularFile)});
  std::string out;
  char buf[65536];
  while (true) {
    const auto n = ::read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error(errno));
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace brisenvolt::store
