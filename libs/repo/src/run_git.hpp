#pragma once
// Runs the git program as a child process. Private to the engine.

#include <expected>
#include <span>
#include <string>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// Runs "git" from the search path in dir with exactly args (no shell), the environment
// inherited, standard input on /dev/null and both outputs captured. The child gets its own
// session, so neither git nor ssh can ever prompt on a terminal. Blocks until git exits, with no
// time limit.
// Fails with the system's text when git cannot be started; when git exits non-zero (or is killed)
// with its trimmed standard error, else its trimmed standard output, either possibly empty.
std::expected<void, EngineError> run_git(const std::string& dir, std::span<const std::string> args);

}  // namespace brisenvolt::repo
