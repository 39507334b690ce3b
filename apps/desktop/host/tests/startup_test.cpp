/*
 * Checks startup helpers. prepare_config_dir is driven by resolver stubs, run_on_context_thread's
 * stack size and thread are checked, and fatal's message and exit code are checked.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include "test_names.hpp"

namespace brisenvolt::host {
namespace {

namespace fs = std::filesystem;

// The lambda holds its own copy of the result, so it can be asked any number of times.
ConfigDirResolver resolver(std::expected<fs::path, std::string> result) {
  return [result] { return result; };
}

TEST(PrepareConfigDir, CreatesTheDirectoryWithItsParents) {
  TempDir tmp;
  const auto dir = tmp.path() / "a" / "b" / "dev.brisenvolt.desktop";
  prepare_config_dir(resolver(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  // A second call on an existing directory must not fail or change it.
  prepare_config_dir(resolver(dir));  // already there: still fine
  EXPECT_TRUE(fs::is_directory(dir));
}

// A regular file at the path is left as it is, not replaced, and the call still returns normally.
TEST(PrepareConfigDir, IgnoresAFileInTheWay) {
  TempDir tmp;
  const auto dir = tmp.path() / "dev.brisenvolt.desktop";
  write_file(dir, "not a folder");
  prepare_config_dir(resolver(dir));
  EXPECT_TRUE(fs::is_regular_file(dir));
}

// A resolution error leaves nothing to create; the test only proves the resolver was asked.
TEST(PrepareConfigDir, DoesNothingWhenTheDirectoryCannotBeResolved) {
  bool asked = false;
  prepare_config_dir([&]() -> std::expected<fs::path, std::string> {
    asked = true;
    return std::unexpected(std::string("failed to resolve app config dir: unknown path"));
  });
  EXPECT_TRUE(asked);
}

// The body captures by reference, which works only because the thread is joined before the call
// returns. The stack may be larger than requested, hence EXPECT_GE.
TEST(ContextThread, RunsOnAnEightMebibyteStackAndJoins) {
  std::size_t stack = 0;
  pthread_t thread{};
  auto r = run_on_context_thread([&] {
    thread = pthread_self();
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_GE(stack, kContextStackSize);
  EXPECT_FALSE(pthread_equal(thread, pthread_self()));
}

// EXPECT_EXIT runs fatal in a child process. The pattern wants the text, a colon, the OS error
// text with its number, and exactly one newline on stderr.
TEST(Fatal, WritesTheTextWithItsDetailAndExitsWith101) {
  EXPECT_EXIT(fatal("unable to create thread with 8MiB stack", os_error_text(EAGAIN)),
              ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: Resource temporarily unavailable "
              "\\(os error 11\\)\n$");
}

}  // namespace
}  // namespace brisenvolt::host
