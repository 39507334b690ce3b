#pragma once
// The store's one way to a connection: folder created, database opened with the fixed flags and
// busy timeout, schema batch run, the `kind` column added to an older `repos`, then the legacy
// registry imported. The first failing step's error is returned and the connection closed.

#include <expected>
#include <filesystem>

#include "brisenvolt/store/error.hpp"
#include "sqlite.hpp"

namespace brisenvolt::store {

std::expected<sql::Connection, StoreError> open_store(const std::filesystem::path& config_dir);

// Imports config_dir/"repos.json" when it exists, then deletes it. A file that does not parse is
// renamed aside ("repos.json.invalid", or the next free name) so that the store keeps working.
std::expected<void, StoreError> import_legacy_registry(const sql::Connection& db,
                                                       const std::filesystem::path& config_dir);

}  // namespace brisenvolt::store
