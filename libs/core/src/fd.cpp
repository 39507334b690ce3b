/*
 * Closes the held descriptor when it is replaced or closed; a negative value means none is held.
 */
#include "brisenvolt/core/fd.hpp"

#include <unistd.h>

namespace brisenvolt::core {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Fd::close() {
  if (fd_ < 0) return 0;
  return ::close(std::exchange(fd_, -1));
}

}  // namespace brisenvolt::core
