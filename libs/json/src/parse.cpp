/*
 * Builds a Value tree from JSON text by recursive descent over a Cursor. parse_value looks at the
 * next non-blank byte and hands off to the cursor's literal, string, number or container steps.
 * parse then requires that only blanks follow the single top-level value. The first error stops
 * parsing and is returned unchanged.
 */
#include "brisenvolt/json/parse.hpp"

namespace brisenvolt::json {

// Recursion follows the nesting of the text, and cursor.enter bounds its depth.
std::expected<Value, Error> parse_value(Cursor& cursor) {
  auto c = cursor.peek_nonws();
  if (!c) return std::unexpected(cursor.peek_error(syntax::eof_value));
  switch (*c) {
    case 'n':
      if (auto r = cursor.parse_literal("null"); !r) return std::unexpected(r.error());
      return Value(Null{});
    case 't':
      if (auto r = cursor.parse_literal("true"); !r) return std::unexpected(r.error());
      return Value(true);
    case 'f':
      if (auto r = cursor.parse_literal("false"); !r) return std::unexpected(r.error());
      return Value(false);
    case '"': {
      auto s = cursor.parse_string();
      if (!s) return std::unexpected(s.error());
      return Value(std::move(*s));
    }
    case '[': {
      if (auto r = cursor.enter(); !r) return std::unexpected(r.error());
      Array items;
      bool first = true;
      while (true) {
        auto more = cursor.seq_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto item = parse_value(cursor);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      cursor.leave();
      if (auto r = cursor.end_seq(); !r) return std::unexpected(r.error());
      return Value(std::move(items));
    }
    case '{': {
      if (auto r = cursor.enter(); !r) return std::unexpected(r.error());
      Object members;
      bool first = true;
      while (true) {
        auto key = cursor.map_next_key(first);
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (auto r = cursor.map_colon(); !r) return std::unexpected(r.error());
        auto member = parse_value(cursor);
        if (!member) return member;
        // A repeated key keeps the value written last.
        members.insert_or_assign(std::move(**key), std::move(*member));
      }
      cursor.leave();
      if (auto r = cursor.end_map(); !r) return std::unexpected(r.error());
      return Value(std::move(members));
    }
    default:
      break;
  }
  // Numbers keep the kind the cursor chose: non-negative integers become unsigned, negative
  // integers signed, and everything else double.
  if (*c == '-' || (*c >= '0' && *c <= '9')) {
    auto n = cursor.parse_number();
    if (!n) return std::unexpected(n.error());
    switch (n->kind) {
      case Number::Kind::Unsigned: return Value(n->u);
      case Number::Kind::Signed: return Value(n->i);
      case Number::Kind::Float: return Value(n->f);
    }
  }
  return std::unexpected(cursor.peek_error(syntax::expected_value));
}

std::expected<Value, Error> parse(std::string_view text) {
  Cursor cursor(text);
  auto v = parse_value(cursor);
  if (!v) return v;
  if (auto r = cursor.end(); !r) return std::unexpected(r.error());
  return v;
}

}  // namespace brisenvolt::json
