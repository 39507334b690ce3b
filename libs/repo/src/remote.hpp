#pragma once
// Which remote sync and publish talk to. Private to the engine.

#include <git2.h>

#include <expected>
#include <string>

#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

// The remote of the current branch's upstream (branch.<name>.remote) when that names a
// configured remote; else "origin" when configured; else the first configured remote whose name
// is valid UTF-8. Fails with libgit2's error when the remotes cannot be listed, and with
// "no git remote configured" when none is usable.
std::expected<std::string, EngineError> pick_remote(git_repository* repo);

}  // namespace brisenvolt::repo
