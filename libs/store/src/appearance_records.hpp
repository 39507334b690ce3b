/*
 * Tells the record reader how to read the preferences and theme records. For each type it gives
 * the JSON key, member and reader kind of every field. The Record<...> readers in preferences.cpp
 * and the theme readers resolve these Describe specialisations at compile time.
 */
#pragma once
// How the preferences and theme records are read: their fields, in declaration order.

#include <array>
#include <string_view>

#include "brisenvolt/json/record.hpp"
#include "brisenvolt/store/preferences.hpp"
#include "brisenvolt/store/themes.hpp"

namespace brisenvolt::store {
// Position is the ColorScheme's underlying value, so the order must follow the enum: Dark is 1,
// giving "dark". write_preferences indexes this same table, so writing and reading agree.
inline constexpr std::array<std::string_view, 3> kColorSchemeNames{"light", "dark", "system"};
}  // namespace brisenvolt::store

namespace brisenvolt::json::record {

template <>
struct Describe<store::FontPref> {
  using R = store::FontPref;
  static constexpr std::string_view name = "FontPref";
  // Keys here are the exact JSON keys, matching those write_font emits.
  static constexpr auto fields = std::tuple{
      field<Text>("family", &R::family),
      field<U16>("sizePx", &R::sizePx),
  };
};

template <>
struct Describe<store::Preferences> {
  using R = store::Preferences;
  static constexpr std::string_view name = "Preferences";
  // colorScheme is read as one of the names in kColorSchemeNames.
  static constexpr auto fields = std::tuple{
      field<Text>("themeId", &R::themeId),
      field<UnitEnum<store::ColorScheme, store::kColorSchemeNames>>("colorScheme", &R::colorScheme),
      field<Record<store::FontPref>>("uiFont", &R::uiFont),
      field<Record<store::FontPref>>("monoFont", &R::monoFont),
  };
};

template <>
struct Describe<store::ThemeModes> {
  using R = store::ThemeModes;
  static constexpr std::string_view name = "ThemeModes";
  // Each mode is read as a map of text values into a TokenMap.
  static constexpr auto fields = std::tuple{
      field<StringMap>("light", &R::light),
      field<StringMap>("dark", &R::dark),
  };
};

template <>
struct Describe<store::Theme> {
  using R = store::Theme;
  static constexpr std::string_view name = "Theme";
  // A theme's modes are read as the nested ThemeModes record described above.
  static constexpr auto fields = std::tuple{
      field<Text>("id", &R::id),
      field<Text>("name", &R::name),
      field<Record<store::ThemeModes>>("modes", &R::modes),
  };
};

}  // namespace brisenvolt::json::record
