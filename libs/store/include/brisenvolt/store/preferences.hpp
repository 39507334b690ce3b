#pragma once
// The preferences record (one row of `settings`, key "preferences"), its JSON form and its
// strict readers. The store never interprets the values: any theme id and any size is kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "brisenvolt/json/error.hpp"
#include "brisenvolt/json/value.hpp"
#include "brisenvolt/json/writer.hpp"
#include "brisenvolt/store/error.hpp"

namespace brisenvolt::store {

enum class ColorScheme { Light, Dark, System };

struct FontPref {
  std::string family;
  std::uint16_t sizePx = 0;
  friend bool operator==(const FontPref&, const FontPref&) = default;
};

struct Preferences {
  std::string themeId;
  ColorScheme colorScheme = ColorScheme::System;
  FontPref uiFont;
  FontPref monoFont;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The record in force while nothing is stored.
Preferences default_preferences();

// The stored record, or the defaults when none is stored (nothing is written then). A stored
// text that does not read is the error, with its position.
std::expected<Preferences, StoreError> load_preferences(const std::filesystem::path& config_dir);
// Replaces the stored record whole.
std::expected<void, StoreError> save_preferences(const std::filesystem::path& config_dir,
                                                 const Preferences& preferences);

// {"themeId","colorScheme","uiFont":{"family","sizePx"},"monoFont":{...}}, compact.
void write_preferences(json::Writer& out, const Preferences& preferences);

// The strict readers: from text (messages with a position) and from a parsed value.
std::expected<Preferences, json::Error> read_preferences_text(std::string_view text);
std::expected<Preferences, json::Error> read_preferences_value(const json::Value& value);

}  // namespace brisenvolt::store
