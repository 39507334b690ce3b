#pragma once
// Environment variables set for a stretch of start-up and put back as they were when it ends, so
// that the children started later (the web process, git) inherit the user's own environment.
// Only for the main thread before other threads start: setenv is not safe beside a getenv.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisenvolt::host::shell {

class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name);
      saved_.push_back({name, before != nullptr ? std::optional<std::string>(before) : std::nullopt});
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->before) {
        ::setenv(it->name.c_str(), it->before->c_str(), 1);
      } else {
        ::unsetenv(it->name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> before;
  };
  std::vector<Saved> saved_;
};

}  // namespace brisenvolt::host::shell
