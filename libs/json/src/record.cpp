/*
 * Reads record fields in two forms that give the same messages. The text_ functions read straight
 * from a Cursor and return errors with a position, while the value_ functions check an already
 * parsed Value and return errors without one. Both cover strings, u16 numbers, unit enums written
 * as a name or as a single-key map whose value is null, and maps from strings to strings. The
 * remaining functions build the "struct" expectation texts used in messages.
 */
#include "brisenvolt/json/record.hpp"

namespace brisenvolt::json::record::detail {
namespace {

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// Describes a number the cursor has read, keeping the kind the cursor gave it.
std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return describe_unsigned(n.u);
    case Number::Kind::Signed:
      return describe_signed(n.i);
    case Number::Kind::Float:
      break;
  }
  return describe_float(n.f);
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  auto quoted = [](std::string_view s) { return "`" + std::string(s) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

// A linear search that returns the index of the first equal name. The error carries no position;
// text_variant adds one.
std::expected<std::size_t, Error> find_variant(std::string_view found,
                                               std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == found) return i;
  }
  return std::unexpected(Error{unknown_variant(found, one_of(names)), std::nullopt});
}

// The variant's name at a string; any other value is refused as a variant identifier.
std::expected<std::size_t, Error> text_variant(Cursor& c, std::span<const std::string_view> names) {
  auto b = c.peek_nonws();
  if (!b) return std::unexpected(c.peek_error(syntax::eof_value));
  if (*b != '"') return std::unexpected(invalid_type_here(c, "variant identifier"));
  auto s = c.parse_string();
  if (!s) return std::unexpected(std::move(s.error()));
  auto i = find_variant(*s, names);
  // fix_position adds the position reached after the string, because find_variant's error has
  // none.
  if (!i) return std::unexpected(c.fix_position(std::move(i.error())));
  return i;
}

}  // namespace

// Reads the scalar at the cursor in order to describe it, so the message names the value found,
// and the position is the one after that value. For a sequence or a map nothing is consumed. A
// malformed literal, string or number returns its own syntax error instead.
Error invalid_type_here(Cursor& c, std::string_view expected) {
  auto b = c.peek_nonws();
  if (!b) return c.peek_error(syntax::expected_value);
  std::string found;
  switch (*b) {
    case 'n':
      if (auto r = c.parse_literal("null"); !r) return r.error();
      found = "null";
      break;
    case 't':
      if (auto r = c.parse_literal("true"); !r) return r.error();
      found = describe_bool(true);
      break;
    case 'f':
      if (auto r = c.parse_literal("false"); !r) return r.error();
      found = describe_bool(false);
      break;
    case '"': {
      auto s = c.parse_string();
      if (!s) return s.error();
      found = describe_string(*s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (!starts_number(*b)) return c.peek_error(syntax::expected_value);
      auto n = c.parse_number();
      if (!n) return n.error();
      found = describe_number(*n);
    }
  }
  return c.error(invalid_type(found, expected));
}

// Returns the string, or an invalid-type error that names whatever stood there.
std::expected<std::string, Error> text_string(Cursor& c, std::string_view expected) {
  auto b = c.peek_nonws();
  if (!b) return std::unexpected(c.peek_error(syntax::eof_value));
  if (*b != '"') return std::unexpected(invalid_type_here(c, expected));
  return c.parse_string();
}

std::expected<std::string, Error> value_string(const Value& v, std::string_view expected) {
  if (const auto* s = v.as_string()) return *s;
  return std::unexpected(Error{invalid_type(describe(v), expected), std::nullopt});
}

// Only a non-negative integer up to 65535 is a u16. 70000 is an invalid value; -1 is one too,
// because the cursor reads every negative integer as Signed. 5.0 is an invalid type, because it
// was read as a floating number.
std::expected<std::uint16_t, Error> text_u16(Cursor& c) {
  auto b = c.peek_nonws();
  if (!b) return std::unexpected(c.peek_error(syntax::eof_value));
  if (!starts_number(*b)) return std::unexpected(invalid_type_here(c, "u16"));
  auto n = c.parse_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    case Number::Kind::Unsigned:
      if (n->u <= 0xFFFF) return static_cast<std::uint16_t>(n->u);
      return std::unexpected(c.error(invalid_value(describe_unsigned(n->u), "u16")));
    case Number::Kind::Signed:
      return std::unexpected(c.error(invalid_value(describe_signed(n->i), "u16")));
    case Number::Kind::Float:
      break;
  }
  return std::unexpected(c.error(invalid_type(describe_float(n->f), "u16")));
}

// A Value may hold a non-negative signed integer, so both integer kinds are checked against the
// range 0 to 65535.
std::expected<std::uint16_t, Error> value_u16(const Value& v) {
  if (const auto* u = v.as_unsigned()) {
    if (*u <= 0xFFFF) return static_cast<std::uint16_t>(*u);
    return std::unexpected(Error{invalid_value(describe_unsigned(*u), "u16"), std::nullopt});
  }
  if (const auto* i = v.as_signed()) {
    if (*i >= 0 && *i <= 0xFFFF) return static_cast<std::uint16_t>(*i);
    return std::unexpected(Error{invalid_value(describe_signed(*i), "u16"), std::nullopt});
  }
  return std::unexpected(Error{invalid_type(describe(v), "u16"), std::nullopt});
}

// Accepts "name" or {"name": null}. The object's depth is counted through enter, and leave runs
// whether or not the inner read succeeded. After the null only the closing brace may follow, so a
// second member is refused.
std::expected<std::size_t, Error> text_unit_enum(Cursor& c,
                                                 std::span<const std::string_view> names) {
  auto b = c.peek_nonws();
  if (!b) return std::unexpected(c.peek_error(syntax::eof_value));
  if (*b == '"') return text_variant(c, names);
  if (*b != '{') return std::unexpected(c.peek_error(syntax::expected_value));
  if (auto r = c.enter(); !r) return std::unexpected(std::move(r.error()));
  auto variant = [&]() -> std::expected<std::size_t, Error> {
    auto i = text_variant(c, names);
    if (!i) return i;
    if (auto r = c.map_colon(); !r) return std::unexpected(std::move(r.error()));
    auto u = c.peek_nonws();
    if (!u) return std::unexpected(c.peek_error(syntax::eof_value));
    if (*u != 'n') return std::unexpected(invalid_type_here(c, "unit"));
    if (auto r = c.parse_literal("null"); !r) return std::unexpected(std::move(r.error()));
    return i;
  }();
  c.leave();
  if (!variant) return variant;
  auto e = c.peek_nonws();
  if (!e) return std::unexpected(c.error(syntax::eof_object));
  if (*e != '}') return std::unexpected(c.error(syntax::expected_value));
  c.eat();
  return variant;
}

std::expected<std::size_t, Error> value_unit_enum(const Value& v,
                                                  std::span<const std::string_view> names) {
  if (const auto* s = v.as_string()) return find_variant(*s, names);
  const auto* o = v.as_object();
  if (o == nullptr)
    return std::unexpected(Error{invalid_type(describe(v), "string or map"), std::nullopt});
  // The map must hold exactly one key, the variant name, and that key's value must be null.
  if (o->size() != 1)
    return std::unexpected(Error{invalid_value("map", "map with a single key"), std::nullopt});
  const auto& [key, unit] = *o->begin();
  auto i = find_variant(key, names);
  if (!i) return i;
  if (!unit.is_null())
    return std::unexpected(Error{invalid_type(describe(unit), "unit"), std::nullopt});
  return i;
}

// Every member value must be a string, and a repeated key keeps the value written last.
std::expected<std::map<std::string, std::string>, Error> text_string_map(Cursor& c) {
  using Map = std::map<std::string, std::string>;
  auto b = c.peek_nonws();
  if (!b) return std::unexpected(c.peek_error(syntax::eof_value));
  if (*b != '{') return std::unexpected(invalid_type_here(c, "a map"));
  return contained(c, false, [&]() -> std::expected<Map, Error> {
    Map out;
    bool first = true;
    while (true) {
      auto key = c.map_next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return out;
      if (auto r = c.map_colon(); !r) return std::unexpected(std::move(r.error()));
      auto v = text_string(c, "a string");
      if (!v) return std::unexpected(std::move(v.error()));
      out.insert_or_assign(std::move(**key), std::move(*v));
    }
  });
}

// Stops at the first member whose value is not a string.
std::expected<std::map<std::string, std::string>, Error> value_string_map(const Value& v) {
  const auto* o = v.as_object();
  if (o == nullptr) return std::unexpected(Error{invalid_type(describe(v), "a map"), std::nullopt});
  std::map<std::string, std::string> out;
  for (const auto& [key, member] : *o) {
    auto s = value_string(member, "a string");
    if (!s) return std::unexpected(std::move(s.error()));
    out.emplace(key, std::move(*s));
  }
  return out;
}

std::string struct_expected(std::string_view name) { return "struct " + std::string(name); }

// struct_len_expected("Point", 2) gives "struct Point with 2 elements"; with 1 field the ending is
// "element".
std::string struct_len_expected(std::string_view name, std::size_t fields) {
  return struct_expected(name) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

}  // namespace brisenvolt::json::record::detail
