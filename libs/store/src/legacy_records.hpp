/*
 * Tells the record reader how to read the legacy "repos.json" records, field by field in
 * declaration order. import_legacy_registry reads the file through Record<LegacyConfigFile>.
 */
#pragma once
// How the legacy registry's records are read: their fields, in declaration order.

#include <array>
#include <string_view>

#include "brisenvolt/json/record.hpp"
#include "brisenvolt/store/legacy.hpp"

namespace brisenvolt::store {
// The names accepted for an entry's kind.
inline constexpr std::array<std::string_view, 2> kRepoKindNames{"repo", "group"};
}  // namespace brisenvolt::store

namespace brisenvolt::json::record {

template <>
struct Describe<store::LegacyRepoRef> {
  using R = store::LegacyRepoRef;
  static constexpr std::string_view name = "LegacyRepoRef";
  static constexpr auto fields = std::tuple{
      field<Text>("id", &R::id),
      field<PathText>("path", &R::path),
      field<Text>("display_name", &R::display_name),
      field<Optional<UnitEnum<core::RepoKind, store::kRepoKindNames>>>("kind", &R::kind),
  };
};

template <>
struct Describe<store::LegacyConfigFile> {
  using R = store::LegacyConfigFile;
  static constexpr std::string_view name = "LegacyConfigFile";
  static constexpr auto fields = std::tuple{
      field<SeqOf<Record<store::LegacyRepoRef>>>("repos", &R::repos),
  };
};

}  // namespace brisenvolt::json::record
