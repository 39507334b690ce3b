#include "brisenvolt/core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brisenvolt::core {

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path) {
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };
  const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(ReadFailure{errno});
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return std::unexpected(ReadFailure{errno});
  if (S_ISDIR(st.st_mode)) return std::unexpected(ReadFailure{EISDIR});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadFailure{0});
  std::string out;
  char buf[65536];
  while (true) {
    const auto n = ::read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadFailure{errno});
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace brisenvolt::core
