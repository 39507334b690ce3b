#pragma once
// The registered entries (table `repos`). Each call opens the store in config_dir (creating the
// folder and the database when missing, importing a legacy "repos.json"), runs its statements and
// closes the connection before returning. Nothing is cached. Call from one thread at a time.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "brisenvolt/core/repo_ref.hpp"
#include "brisenvolt/store/error.hpp"

namespace brisenvolt::store {

// Stores the folder at path (canonicalised first; it must exist) as a repository or a group and
// answers the stored entry. A folder stored before, under its id or its path, comes back as it
// was stored.
std::expected<core::RepoRef, StoreError> add_repo(const std::filesystem::path& config_dir,
                                                  const std::string& path, bool is_group);

// Every entry, by display name then path, both compared with ASCII letters folded.
std::expected<std::vector<core::RepoRef>, StoreError> load_repos(
    const std::filesystem::path& config_dir);

// Removes the entry whose id is exactly id; false when there was none.
std::expected<bool, StoreError> remove_repo(const std::filesystem::path& config_dir,
                                            const std::string& id);

}  // namespace brisenvolt::store
