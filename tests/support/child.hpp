#pragma once
// Real child processes for the tests that read the real /proc.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brisenvolt::testing {

// Copies the system shell into dir under the given file name, so that the child's executable
// (and so its process name) is that name. Returns the copy's path.
std::filesystem::path shell_named(const std::filesystem::path& dir, const std::string& name);

// A child started without a shell in its own process group, in the given working directory.
// The destructor kills the group and reaps the child.
class Child {
 public:
  Child(const std::filesystem::path& exe, std::vector<std::string> args,
        const std::filesystem::path& cwd);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }  // -1 when it could not be started

 private:
  pid_t pid_ = -1;
};

}  // namespace brisenvolt::testing
