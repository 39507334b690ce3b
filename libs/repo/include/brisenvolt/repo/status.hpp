#pragma once
// The status summary of one repository: the body of `repo_status`, also read for every child of
// a group snapshot.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/repo/error.hpp"

namespace brisenvolt::repo {

struct RepoStatus {
  std::string id;
  std::optional<std::string> branch;
  std::optional<std::string> head_short;
  bool dirty = false;
  std::optional<std::uint64_t> ahead;
  std::optional<std::uint64_t> behind;
  std::optional<std::string> upstream;
  friend bool operator==(const RepoStatus&, const RepoStatus&) = default;
};

// Opens the repository that holds path (searching upward) and reads its summary. Fails with
// NotARepo, or with the one text for an index written in a form that cannot be read here (a
// sparse or split index), which would otherwise read as clean; every other failure leaves the
// fields it concerns null (or dirty false).
std::expected<RepoStatus, EngineError> read_repo_status(const std::string& path);

void write_repo_status(json::Writer& out, const RepoStatus& status);

}  // namespace brisenvolt::repo
