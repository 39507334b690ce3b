#pragma once
// The one owner of a file descriptor.

#include <utility>

namespace brisenvolt::core {

// Owns a descriptor (or none, -1) and closes it once. Move-only.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor, if any, and holds fd instead.
  void reset(int fd = -1);
  // Closes now and gives close()'s result: a failed close can be the first report of a write
  // that did not reach the disk. 0 when nothing was held.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace brisenvolt::core
