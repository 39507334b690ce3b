#pragma once
// Imported colour themes (table `custom_themes`), their JSON form and their strict readers.
// Token names and values are not checked: the page fills in and warns.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/json/error.hpp"
#include "brisenvolt/json/value.hpp"
#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/store/error.hpp"

namespace brisenvolt::store {

// Token name to value, in ascending byte order of the name.
using TokenMap = std::map<std::string, std::string>;

struct ThemeModes {
  TokenMap light;
  TokenMap dark;
  friend bool operator==(const ThemeModes&, const ThemeModes&) = default;
};

struct Theme {
  std::string id;
  std::string name;
  ThemeModes modes;
  friend bool operator==(const Theme&, const Theme&) = default;
};

// Every stored theme, oldest first (ties by id). One stored text that does not read fails the
// whole list with the reader's message.
std::expected<std::vector<Theme>, StoreError> load_custom_themes(
    const std::filesystem::path& config_dir);
// Stores a new theme, or replaces the name and tokens of the one with this id (keeping its place).
std::expected<void, StoreError> save_custom_theme(const std::filesystem::path& config_dir,
                                                  const Theme& theme);
// true when a theme with exactly this id was deleted.
std::expected<bool, StoreError> delete_custom_theme(const std::filesystem::path& config_dir,
                                                    const std::string& id);

// {"id","name","modes":{"light":{...},"dark":{...}}}, compact.
void write_theme(json::Writer& out, const Theme& theme);

std::expected<Theme, json::Error> read_theme_text(std::string_view text);
std::expected<Theme, json::Error> read_theme_value(const json::Value& value);

}  // namespace brisenvolt::store
