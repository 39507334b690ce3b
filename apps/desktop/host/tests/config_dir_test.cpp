/*
 * Checks resolve_config_dir, which maps XDG_CONFIG_HOME and HOME to the app's config folder or to
 * an error. Each case sets both variables through the scoped EnvVar helper, which puts the earlier
 * values back when the case ends.
 */
#include "config_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_names.hpp"

namespace brisenvolt::host {
namespace {

// Sets or unsets one variable for a scope.
class EnvVar {
 public:
  // The current value is recorded before changing it, so the destructor can restore it, or unset
  // the variable if it was unset; name_ keeps only the pointer, so the name must outlive the
  // object.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An absolute XDG_CONFIG_HOME is used directly. A relative or empty one falls back to
// HOME/.config, and a relative HOME counts as unknown, just like an unset one.
TEST(ResolveConfigDir, FollowsTheXdgMapping) {
  const std::optional<std::string> unset;
  const struct {
    const char* name;
    std::optional<std::string> xdg, home;
    std::expected<std::filesystem::path, std::string> result;
  } cases[] = {
      {"absolute XDG_CONFIG_HOME", "/x/conf", "/home/u",
       std::filesystem::path("/x/conf/dev.brisenvolt.desktop")},
      {"relative XDG_CONFIG_HOME", "conf", "/home/u",
       std::filesystem::path("/home/u/.config/dev.brisenvolt.desktop")},
      {"empty XDG_CONFIG_HOME", "", "/home/u",
       std::filesystem::path("/home/u/.config/dev.brisenvolt.desktop")},
      {"only HOME", unset, "/home/u",
       std::filesystem::path("/home/u/.config/dev.brisenvolt.desktop")},
      {"neither", unset, unset,
       std::unexpected(std::string("failed to resolve app config dir: unknown path"))},
      {"relative HOME", unset, "home",
       std::unexpected(std::string("failed to resolve app config dir: unknown path"))},
      {"both relative", "conf", "home",
       std::unexpected(std::string("failed to resolve app config dir: unknown path"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both guards are destroyed at the end of each iteration, so every case starts from the
    // environment the test began with.
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(resolve_config_dir(), c.result);
  }
}

// Resolving twice gives the same path, and the app folder under the existing temporary directory
// is still not created.
TEST(ResolveConfigDir, NeverCreatesTheDirectory) {
  TempDir tmp;
  EnvVar xdg("XDG_CONFIG_HOME", tmp.str());
  const auto first = resolve_config_dir();
  ASSERT_TRUE(first);
  EXPECT_EQ(resolve_config_dir(), first);
  EXPECT_FALSE(std::filesystem::exists(*first));
}

}  // namespace
}  // namespace brisenvolt::host
