#pragma once
// The one JSON text reader. It walks a text byte by byte, keeps the position for error messages and
// produces the syntax errors with the reader's exact wording. The tree parser (parse.hpp) and the
// record readers are both built on it, so there is a single grammar.
//
// Positions: error() reports the bytes consumed so far; peek_error() also counts the byte that was
// looked at but not consumed. Which one a message uses is part of the reader's contract.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "brisenvolt/json/error.hpp"

namespace brisenvolt::json {

struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

namespace syntax {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view unexpected_end_of_hex = "unexpected end of hex escape";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace syntax

class Cursor {
 public:
  // Arrays and objects nest at most this deep; the next level fails.
  static constexpr int kMaxDepth = 127;

  explicit Cursor(std::string_view text) : text_(text) {}

  // Skips space, tab, line feed and carriage return, then peeks; nullopt at the end.
  std::optional<char> peek_nonws();
  std::optional<char> peek() const;
  void eat() { ++index_; }
  bool at_end() const { return index_ >= text_.size(); }

  Position position() const;
  Position peek_position() const;
  Error error(std::string_view message) const { return {std::string(message), position()}; }
  Error peek_error(std::string_view message) const {
    return {std::string(message), peek_position()};
  }
  // Gives an error without position the position of the bytes consumed so far.
  Error fix_position(Error e) const;

  // Scalars. Each starts at the value's first byte, not yet consumed.
  std::expected<void, Error> parse_literal(std::string_view word);  // "null", "true", "false"
  std::expected<Number, Error> parse_number();
  std::expected<std::string, Error> parse_string();

  // Containers, with the reader's rules for commas, trailing commas and the depth limit.
  // enter() is called at '[' or '{' (not consumed) and consumes it.
  std::expected<void, Error> enter();
  void leave() { ++remaining_depth_; }
  // Before each element: true when an element follows (cursor at its first byte), false at ']'.
  std::expected<bool, Error> seq_has_next(bool& first);
  // Before each member: the key, or nullopt at '}'. The cursor then stands before the colon.
  std::expected<std::optional<std::string>, Error> map_next_key(bool& first);
  std::expected<void, Error> map_colon();
  // After the elements that were wanted: consumes ']' or '}' or fails.
  std::expected<void, Error> end_seq();
  std::expected<void, Error> end_map();
  // Skips one whole value of any kind, checking its syntax and depth.
  std::expected<void, Error> skip_value();
  // After the top-level value: only white space may follow.
  std::expected<void, Error> end();

 private:
  // Steps over the comma before the next element or member: the byte it begins with, or nullopt
  // at the closing byte.
  std::expected<std::optional<char>, Error> next_item(bool& first, char close,
                                                      std::string_view eof,
                                                      std::string_view comma_or_end);
  std::expected<void, Error> parse_escape(std::string& out);
  std::expected<std::uint16_t, Error> hex4();

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
};

}  // namespace brisenvolt::json
