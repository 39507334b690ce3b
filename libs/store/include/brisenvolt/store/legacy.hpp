#pragma once
// The legacy registry file "repos.json": an older form of the registered entries, imported into
// the database once by the first opening that finds it, then deleted.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/core/repo_ref.hpp"
#include "brisenvolt/json/error.hpp"
#include "brisenvolt/json/value.hpp"

namespace brisenvolt::store {

struct LegacyRepoRef {
  std::string id;
  std::string path;
  std::string display_name;
  std::optional<core::RepoKind> kind;  // absent or null: a repository
  friend bool operator==(const LegacyRepoRef&, const LegacyRepoRef&) = default;
};

struct LegacyConfigFile {
  std::vector<LegacyRepoRef> repos;
  friend bool operator==(const LegacyConfigFile&, const LegacyConfigFile&) = default;
};

// The strict readers; the text reader's errors carry a position.
std::expected<LegacyConfigFile, json::Error> read_legacy_config_text(std::string_view text);
std::expected<LegacyConfigFile, json::Error> read_legacy_config_value(const json::Value& value);

}  // namespace brisenvolt::store
