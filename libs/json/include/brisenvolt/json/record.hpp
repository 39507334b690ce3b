#pragma once
// Strict record readers. A record is described once, as its fields in declaration order, and the
// same description drives both readers:
//   - the text reader, on a Cursor: duplicate fields, the array form, positions, the depth limit;
//   - the value reader, on a parsed Value: keys in byte order, no positions.
// The messages and where they are positioned follow the reader's contract (describe.hpp for the
// wording, cursor.hpp for the positions): errors found after a scalar is consumed stand after it;
// errors of a whole record (duplicate, missing field, wrong length) get the position reached once
// the record's closing bracket has been looked for.
//
// A field kind is a type with
//   using type = ...;
//   static std::expected<type, Error> text(Cursor&);
//   static std::expected<type, Error> value(const Value&);
// A record type R becomes readable by specialising Describe<R> with
//   static constexpr std::string_view name = "R";
//   static constexpr auto fields = std::tuple{field<Kind>("key", &R::member), ...};

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "brisenvolt/json/cursor.hpp"
#include "brisenvolt/json/describe.hpp"
#include "brisenvolt/json/error.hpp"
#include "brisenvolt/json/value.hpp"

namespace brisenvolt::json::record {

template <typename R>
struct Describe;

template <typename Owner, typename Kind>
struct Field {
  using kind = Kind;
  std::string_view name;
  typename Kind::type Owner::*member;
};

template <typename Kind, typename Owner>
constexpr Field<Owner, Kind> field(std::string_view name, typename Kind::type Owner::*member) {
  return {name, member};
}

// Shared pieces, out of line.
namespace detail {
// At a value that is not of the wanted shape: reads a scalar to name it, then fails with
// "invalid type: {found}, expected {expected}"; "expected value" for a byte no value begins with.
Error invalid_type_here(Cursor& cursor, std::string_view expected);
std::expected<std::string, Error> text_string(Cursor& cursor, std::string_view expected);
std::expected<std::string, Error> value_string(const Value& v, std::string_view expected);
std::expected<std::uint16_t, Error> text_u16(Cursor& cursor);
std::expected<std::uint16_t, Error> value_u16(const Value& v);
// Unit-only enumerations: the index of the variant among names.
std::expected<std::size_t, Error> text_unit_enum(Cursor& cursor,
                                                 std::span<const std::string_view> names);
std::expected<std::size_t, Error> value_unit_enum(const Value& v,
                                                  std::span<const std::string_view> names);
std::expected<std::map<std::string, std::string>, Error> text_string_map(Cursor& cursor);
std::expected<std::map<std::string, std::string>, Error> value_string_map(const Value& v);
// "struct {name}" and "struct {name} with {n} element(s)".
std::string struct_expected(std::string_view name);
std::string struct_len_expected(std::string_view name, std::size_t fields);
// One optional slot per field, filled while an object is read.
template <typename Tuple>
struct SlotsFor;
template <typename... F>
struct SlotsFor<std::tuple<F...>> {
  using type = std::tuple<std::optional<typename F::kind::type>...>;
};
// Runs a container body between enter() and the closing bracket, keeping the body's error first
// and giving it the position reached after the closing bracket was looked for.
template <typename F>
auto contained(Cursor& cursor, bool is_seq, F&& body) -> decltype(body()) {
  if (auto r = cursor.enter(); !r) return std::unexpected(r.error());
  auto ret = body();
  cursor.leave();
  auto end = is_seq ? cursor.end_seq() : cursor.end_map();
  if (!ret) return std::unexpected(cursor.fix_position(std::move(ret.error())));
  if (!end) return std::unexpected(std::move(end.error()));
  return ret;
}
}  // namespace detail

// A JSON string, expected "a string".
struct Text {
  using type = std::string;
  static std::expected<type, Error> text(Cursor& c) { return detail::text_string(c, "a string"); }
  static std::expected<type, Error> value(const Value& v) {
    return detail::value_string(v, "a string");
  }
};

// A JSON string read as a path, expected "path string".
struct PathText {
  using type = std::string;
  static std::expected<type, Error> text(Cursor& c) {
    return detail::text_string(c, "path string");
  }
  static std::expected<type, Error> value(const Value& v) {
    return detail::value_string(v, "path string");
  }
};

// An unsigned 16-bit integer, by the written form of the number.
struct U16 {
  using type = std::uint16_t;
  static std::expected<type, Error> text(Cursor& c) { return detail::text_u16(c); }
  static std::expected<type, Error> value(const Value& v) { return detail::value_u16(v); }
};

// An enumeration of unit variants: the string, or a one-key object whose value is null.
// Names lists the JSON texts in the order of E's values.
template <typename E, const auto& Names>
struct UnitEnum {
  using type = E;
  static std::expected<type, Error> text(Cursor& c) {
    auto i = detail::text_unit_enum(c, Names);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<E>(*i);
  }
  static std::expected<type, Error> value(const Value& v) {
    auto i = detail::value_unit_enum(v, Names);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<E>(*i);
  }
};

// Null or absent is nullopt; anything else is read as K.
template <typename K>
struct Optional {
  using type = std::optional<typename K::type>;
  static constexpr bool optional = true;
  static std::expected<type, Error> text(Cursor& c) {
    if (c.peek_nonws() == 'n') {
      if (auto r = c.parse_literal("null"); !r) return std::unexpected(std::move(r.error()));
      return type{};
    }
    auto v = K::text(c);
    if (!v) return std::unexpected(std::move(v.error()));
    return type(std::move(*v));
  }
  static std::expected<type, Error> value(const Value& v) {
    if (v.is_null()) return type{};
    auto r = K::value(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return type(std::move(*r));
  }
};

// A JSON array of K, expected "a sequence".
template <typename K>
struct SeqOf {
  using type = std::vector<typename K::type>;
  static std::expected<type, Error> text(Cursor& c) {
    auto b = c.peek_nonws();
    if (!b) return std::unexpected(c.peek_error(syntax::eof_value));
    if (*b != '[') return std::unexpected(detail::invalid_type_here(c, "a sequence"));
    return detail::contained(c, true, [&]() -> std::expected<type, Error> {
      type out;
      bool first = true;
      while (true) {
        auto more = c.seq_has_next(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return out;
        auto item = K::text(c);
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
      }
    });
  }
  static std::expected<type, Error> value(const Value& v) {
    const auto* a = v.as_array();
    if (a == nullptr)
      return std::unexpected(Error{invalid_type(describe(v), "a sequence"), std::nullopt});
    type out;
    out.reserve(a->size());
    for (const auto& item : *a) {
      auto r = K::value(item);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
};

// An object of strings, kept in ascending byte order of the name; a repeated name keeps its
// last value. Expected "a map", its values "a string".
struct StringMap {
  using type = std::map<std::string, std::string>;
  static std::expected<type, Error> text(Cursor& c) { return detail::text_string_map(c); }
  static std::expected<type, Error> value(const Value& v) { return detail::value_string_map(v); }
};

// A described record, from an object or from the array of its field values.
template <typename R>
struct Record {
  using type = R;
  using D = Describe<R>;
  static constexpr std::size_t kFields =
      std::tuple_size_v<std::remove_cvref_t<decltype(D::fields)>>;

  static std::expected<R, Error> text(Cursor& c) {
    auto b = c.peek_nonws();
    if (!b) return std::unexpected(c.peek_error(syntax::eof_value));
    if (*b == '[') return detail::contained(c, true, [&] { return text_seq(c); });
    if (*b == '{') return detail::contained(c, false, [&] { return text_map(c); });
    return std::unexpected(detail::invalid_type_here(c, detail::struct_expected(D::name)));
  }

  static std::expected<R, Error> value(const Value& v) {
    if (const auto* a = v.as_array()) return value_seq(*a);
    if (const auto* o = v.as_object()) return value_map(*o);
    return std::unexpected(
        Error{invalid_type(describe(v), detail::struct_expected(D::name)), std::nullopt});
  }

 private:
  template <std::size_t I>
  using FieldKind =
      typename std::tuple_element_t<I, std::remove_cvref_t<decltype(D::fields)>>::kind;
  using Slots = typename detail::SlotsFor<std::remove_cvref_t<decltype(D::fields)>>::type;

  template <std::size_t I>
  static constexpr bool is_optional() {
    if constexpr (requires { FieldKind<I>::optional; }) return FieldKind<I>::optional;
    return false;
  }

  static Error too_short(std::size_t present) {
    return Error{invalid_length(present, detail::struct_len_expected(D::name, kFields)),
                 std::nullopt};
  }

  static std::expected<R, Error> text_seq(Cursor& c) {
    R out{};
    bool first = true;
    std::optional<Error> failure;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (failure) return;
         auto more = c.seq_has_next(first);
         if (!more) return void(failure = std::move(more.error()));
         if (!*more) return void(failure = too_short(I));
         auto v = FieldKind<I>::text(c);
         if (!v) return void(failure = std::move(v.error()));
         out.*(std::get<I>(D::fields).member) = std::move(*v);
       }()),
       ...);
    }
    (std::make_index_sequence<kFields>{});
    if (failure) return std::unexpected(std::move(*failure));
    return out;
  }

  static std::expected<R, Error> value_seq(const Array& a) {
    R out{};
    std::optional<Error> failure;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (failure) return;
         if (I >= a.size()) return void(failure = too_short(I));
         auto v = FieldKind<I>::value(a[I]);
         if (!v) return void(failure = std::move(v.error()));
         out.*(std::get<I>(D::fields).member) = std::move(*v);
       }()),
       ...);
    }
    (std::make_index_sequence<kFields>{});
    if (failure) return std::unexpected(std::move(*failure));
    if (a.size() > kFields) {
      return std::unexpected(
          Error{invalid_length(a.size(), "fewer elements in array"), std::nullopt});
    }
    return out;
  }

  // Moves the slots into the record, failing on the first absent field in declaration order.
  static std::expected<R, Error> finish(Slots& slots) {
    R out{};
    std::optional<Error> failure;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (failure) return;
         auto& slot = std::get<I>(slots);
         if (slot) {
           out.*(std::get<I>(D::fields).member) = std::move(*slot);
         } else if constexpr (!is_optional<I>()) {
           failure = Error{missing_field(std::get<I>(D::fields).name), std::nullopt};
         }
       }()),
       ...);
    }
    (std::make_index_sequence<kFields>{});
    if (failure) return std::unexpected(std::move(*failure));
    return out;
  }

  static std::expected<R, Error> text_map(Cursor& c) {
    Slots slots;
    bool first = true;
    while (true) {
      auto key = c.map_next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      std::optional<Error> failure;
      bool known = false;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
           if (known || std::get<I>(D::fields).name != **key) return;
           known = true;
           auto& slot = std::get<I>(slots);
           // The repeat is refused before its value is looked at.
           if (slot)
             return void(failure =
                             Error{duplicate_field(std::get<I>(D::fields).name), std::nullopt});
           if (auto r = c.map_colon(); !r) return void(failure = std::move(r.error()));
           auto v = FieldKind<I>::text(c);
           if (!v) return void(failure = std::move(v.error()));
           slot = std::move(*v);
         }()),
         ...);
      }
      (std::make_index_sequence<kFields>{});
      if (failure) return std::unexpected(std::move(*failure));
      if (!known) {
        if (auto r = c.map_colon(); !r) return std::unexpected(std::move(r.error()));
        if (auto r = c.skip_value(); !r) return std::unexpected(std::move(r.error()));
      }
    }
    return finish(slots);
  }

  static std::expected<R, Error> value_map(const Object& o) {
    Slots slots;
    // Object keys are held in byte order, so the first wrong field in that order is reported.
    for (const auto& [key, member] : o) {
      std::optional<Error> failure;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
           if (failure || std::get<I>(D::fields).name != key) return;
           auto v = FieldKind<I>::value(member);
           if (!v) return void(failure = std::move(v.error()));
           std::get<I>(slots) = std::move(*v);
         }()),
         ...);
      }
      (std::make_index_sequence<kFields>{});
      if (failure) return std::unexpected(std::move(*failure));
    }
    return finish(slots);
  }
};

// Reads a whole text as one value of Kind: white space around it, nothing else after it.
template <typename Kind>
std::expected<typename Kind::type, Error> read_text(std::string_view text) {
  Cursor cursor(text);
  auto r = Kind::text(cursor);
  if (!r) return std::unexpected(cursor.fix_position(std::move(r.error())));
  if (auto e = cursor.end(); !e) return std::unexpected(std::move(e.error()));
  return r;
}

template <typename Kind>
std::expected<typename Kind::type, Error> read_value(const Value& v) {
  return Kind::value(v);
}

}  // namespace brisenvolt::json::record
