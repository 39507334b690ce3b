#pragma once
// The test helpers under their short names, in every namespace of the project's own. A test that
// sees a declaration of one of these names in its own namespace (the engine's namespace `git`)
// declares ours again inside its own.

#include "changed_tree.hpp"
#include "child.hpp"
#include "fake_proc.hpp"
#include "fixture.hpp"
#include "seeds.hpp"
#include "temp_database.hpp"

namespace brisenvolt {

using testing::Child;
using testing::commit_files;
using testing::ConfigDir;
using testing::date_back;
using testing::FakeProc;
using testing::FakeProcess;
using testing::git;
using testing::git_output;
using testing::GitRun;
using testing::init_repo;
using testing::init_work_and_bare;
using testing::isolate_git_environment;
using testing::Locker;
using testing::make_changed_tree;
using testing::present;
using testing::read_file;
using testing::Rows;
using testing::run_program;
using testing::seeds_of_part;
using testing::set_mtime;
using testing::shell_named;
using testing::TempDir;
using testing::try_git;
using testing::write_file;
using testing::write_stale_cache_tree;

}  // namespace brisenvolt
