#pragma once
// The command table: every command the page can call, by name, with its glue. Each glue function
// has one shape: read the arguments in their declared order, call one body, write the reply.

#include "bridge/args.hpp"
#include "bridge/command.hpp"
#include "bridge/invoke.hpp"

namespace brisenvolt::host {

// Every command the page can call, in one array.
CommandTable command_table();

// The glue of each command, grouped by the library whose body it calls.
namespace commands {
Reply ping(const Args&, const Context&);
// Registered entries and appearance, in the workspace store.
Reply register_repo(const Args&, const Context&);
Reply unregister_repo(const Args&, const Context&);
Reply list_repos(const Args&, const Context&);
Reply get_preferences(const Args&, const Context&);
Reply set_preferences(const Args&, const Context&);
Reply list_custom_themes(const Args&, const Context&);
Reply import_theme_file(const Args&, const Context&);
Reply remove_custom_theme(const Args&, const Context&);
Reply repo_status(const Args&, const Context&);
// Change lists, staging, discarding and committing in one repository.
Reply repo_diff(const Args&, const Context&);
Reply stage_repo_file(const Args&, const Context&);
Reply unstage_repo_file(const Args&, const Context&);
Reply discard_repo_files(const Args&, const Context&);
Reply commit_repo(const Args&, const Context&);
Reply commit_all_repo(const Args&, const Context&);
Reply list_agents(const Args&, const Context&);
Reply sync_repo_changes(const Args&, const Context&);
Reply publish_repo_branch(const Args&, const Context&);
Reply repo_group_snapshot(const Args&, const Context&);
}  // namespace commands

}  // namespace brisenvolt::host
