/*
 * Cursor is a pull tokenizer over a JSON text, kept in text_ with a byte offset index_. A caller
 * peeks the next non-blank byte, picks the matching parse_ method, and that method consumes just
 * its token. Containers follow a fixed order of calls: enter on the opening bracket, then for each
 * item seq_has_next, or map_next_key followed by map_colon, all sharing one first flag, and
 * finally leave followed by end_seq or end_map for the closing bracket. enter and leave share
 * remaining_depth_, which bounds nesting, and failures come back as std::expected errors rather
 * than exceptions.
 */
#include "brisenvolt/json/cursor.hpp"

#include <charconv>
#include <string>
#include <system_error>

#include "brisenvolt/core/utf8.hpp"

namespace brisenvolt::json {
namespace {

// Only the four JSON blank characters count; other white space, such as a vertical tab or a form
// feed, stays in place for the caller to refuse.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any byte that is not a hex digit of either case, which hex4 turns into an
// invalid_escape error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes a code point as one to four UTF-8 bytes chosen by its range; for example 0xE9 becomes
// 0xC3 0xA9. Callers in this file only pass values up to 0x10FFFF, with the surrogates already
// excluded.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Empty at the end of the text; never moves the cursor.
std::optional<char> Cursor::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

// Unlike peek, this consumes the blanks first, so the cursor is left on the returned byte.
std::optional<char> Cursor::peek_nonws() {
  while (index_ < text_.size() && is_ws(text_[index_])) ++index_;
  return peek();
}

static Position position_of(std::string_view text, std::size_t i) {
  const auto head = text.substr(0, i);
  const auto nl = head.rfind('\n');
  const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line = 1;
  for (std::size_t k = 0; k < start; ++k) line += text[k] == '\n';
  return {line, i - start};
}

Position Cursor::position() const { return position_of(text_, index_); }

Position Cursor::peek_position() const {
  return position_of(text_, std::min(text_.size(), index_ + 1));
}

// Keeps any position the error already has; only errors built without one, such as those from
// find_variant, get the cursor's current position.
Error Cursor::fix_position(Error e) const {
  if (!e.position) e.position = position();
  return e;
}

// The caller's switch has already matched the first byte, so it is consumed unchecked and the rest
// is compared byte by byte: "nul" at the end gives eof_value and "nulx" gives expected_ident.
// Bytes after a full match, as in "nullx", are left for whatever reads next.
std::expected<void, Error> Cursor::parse_literal(std::string_view word) {
  eat();
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (at_end()) return std::unexpected(error(syntax::eof_value));
    const char c = text_[index_++];
    if (c != word[k]) return std::unexpected(error(syntax::expected_ident));
  }
  return {};
}

// Scans the token once to check its grammar, find its end and track the integer digits, then
// builds an Unsigned, Signed or Float Number; floating text is converted again from start with
// from_chars.
std::expected<Number, Error> Cursor::parse_number() {
  const std::size_t start = index_;
  bool positive = true;
  if (peek() == '-') {
    eat();
    positive = false;
  }
  if (at_end()) return std::unexpected(error(syntax::eof_value));
  const char first = text_[index_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  // The power of ten of the first non-zero digit, before the exponent; only needed to tell an
  // overflowing float from one that underflows.
  std::int64_t magnitude = 0;
  bool nonzero = first != '0';
  if (first == '0') {
    // A leading zero may only be followed by a fraction, an exponent or the end, so "01" is
    // refused.
    if (auto c = peek(); c && is_digit(*c)) return std::unexpected(peek_error(syntax::invalid_number));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (auto c = peek()) {
      if (!is_digit(*c)) break;
      const auto digit = static_cast<std::uint64_t>(*c - '0');
      // Checks before multiplying. UINT64_MAX is 18446744073709551615, so with 1844674407370955161
      // already read, a last digit above 5 overflows. After that, digits still raise magnitude but
      // are no longer added.
      if (!overflow && (significand > UINT64_MAX / 10 ||
                        (significand == UINT64_MAX / 10 && digit > UINT64_MAX % 10))) {
        overflow = true;  // too long for an integer: it is read as a floating number
      }
      if (!overflow) significand = significand * 10 + digit;
      ++magnitude;
      eat();
    }
  } else {
    return std::unexpected(error(syntax::invalid_number));
  }

  bool is_float = overflow;
  if (peek() == '.') {
    is_float = true;
    eat();
    bool digits = false;
    while (auto c = peek()) {
      if (!is_digit(*c)) break;
      digits = true;
      // For a zero integer part, each fraction digit up to and including the first non-zero one
      // lowers magnitude, so "0.001" ends with magnitude -3.
      if (!nonzero) {
        --magnitude;
        nonzero = *c != '0';
      }
      eat();
    }
    // A point needs at least one digit after it, so "1." and "1.e5" are refused.
    if (!digits) {
      return std::unexpected(peek_error(at_end() ? syntax::eof_value : syntax::invalid_number));
    }
  }
  std::int64_t exponent = 0;
  if (auto c = peek(); c == 'e' || c == 'E') {
    is_float = true;
    eat();
    bool negative = false;
    if (auto s = peek(); s == '+' || s == '-') {
      negative = s == '-';
      eat();
    }
    // The exponent needs a digit after its optional sign, so "1e" and "1e+" are refused.
    if (at_end()) return std::unexpected(error(syntax::eof_value));
    const char d = text_[index_++];
    if (!is_digit(d)) return std::unexpected(error(syntax::invalid_number));
    exponent = d - '0';
    while (auto e = peek()) {
      if (!is_digit(*e)) break;
      // Saturates far beyond any double's range, so that huge exponents cannot overflow.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*e - '0');
      eat();
    }
    if (negative) exponent = -exponent;
  }

  Number n;
  if (!is_float) {
    if (positive) {
      n.kind = Number::Kind::Unsigned;
      n.u = significand;
      return n;
    }
    // Negation in unsigned arithmetic: 9223372036854775808 wraps to INT64_MIN and stays Signed.
    // 9223372036854775809 wraps to a non-negative value, and so does 0, so both take the Float
    // branch below.
    const auto neg = static_cast<std::int64_t>(0 - significand);
    if (neg >= 0) {
      // "-0" and magnitudes beyond the signed range are floating numbers.
      n.kind = Number::Kind::Float;
      n.f = -static_cast<double>(significand);
      return n;
    }
    n.kind = Number::Kind::Signed;
    n.i = neg;
    return n;
  }
  // from_chars, unlike strtod, reads the same in every locale: the page's "14.5" must not
  // become 14 under a decimal-comma locale.
  double d = 0;
  // The range from start includes any minus sign, and the ptr check below requires from_chars to
  // use the whole token.
  const auto r = std::from_chars(text_.data() + start, text_.data() + index_, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is an error; too small rounds to zero, as the nearest double.
    if (nonzero && magnitude + exponent >= 0) {
      return std::unexpected(error(syntax::number_out_of_range));
    }
    // Underflow keeps the sign written in the text, so "-1e-400" gives -0.0.
    d = positive ? 0.0 : -0.0;
  } else if (r.ec != std::errc() || r.ptr != text_.data() + index_) {
    return std::unexpected(error(syntax::invalid_number));
  }
  n.kind = Number::Kind::Float;
  n.f = d;
  return n;
}

// Exactly four hex digits, most significant first; "00e9" gives 0xE9.
std::expected<std::uint16_t, Error> Cursor::hex4() {
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return std::unexpected(error(syntax::eof_string));
    const int h = hex_value(text_[index_++]);
    if (h < 0) return std::unexpected(error(syntax::invalid_escape));
    n = static_cast<std::uint16_t>(n * 16 + h);
  }
  return n;
}

// Called with the cursor just past the backslash; the decoded bytes are appended to out.
std::expected<void, Error> Cursor::parse_escape(std::string& out) {
  if (at_end()) return std::unexpected(error(syntax::eof_string));
  const char c = text_[index_++];
  switch (c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error(syntax::invalid_escape));
  }
  auto n = hex4();
  if (!n) return std::unexpected(n.error());
  // A low surrogate may only follow a high one, so one standing alone is refused.
  if (*n >= 0xDC00 && *n <= 0xDFFF) return std::unexpected(error(syntax::lone_leading_surrogate));
  // A code unit outside both surrogate ranges is a whole code point by itself.
  if (*n < 0xD800 || *n > 0xDBFF) {
    append_utf8(out, *n);
    return {};
  }
  for (char expected : {'\\', 'u'}) {
    if (at_end()) return std::unexpected(error(syntax::eof_string));
    if (text_[index_] != expected) return std::unexpected(error(syntax::unexpected_end_of_hex));
    eat();
  }
  auto n2 = hex4();
  if (!n2) return std::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error(syntax::lone_leading_surrogate));
  const std::uint32_t cp = ((static_cast<std::uint32_t>(*n - 0xD800) << 10) |
                            static_cast<std::uint32_t>(*n2 - 0xDC00)) + 0x10000;
  append_utf8(out, cp);
  return {};
}

// Called on the opening quotation mark. Each pass copies, in one append, the longest run of bytes
// that need no handling, then deals with the byte that stopped the run: a quotation mark ends the
// string, a backslash starts an escape, and a raw byte below 0x20 is an error.
std::expected<std::string, Error> Cursor::parse_string() {
  eat();  // the opening quotation mark
  std::string out;
  while (true) {
    std::size_t run = index_;
    while (run < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[run]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++run;
    }
    out.append(text_.substr(index_, run - index_));
    index_ = run;
    if (at_end()) return std::unexpected(error(syntax::eof_string));
    const auto b = static_cast<unsigned char>(text_[index_++]);
    if (b == '"') break;
    if (b == '\\') {
      if (auto r = parse_escape(out); !r) return std::unexpected(r.error());
      continue;
    }
    return std::unexpected(error(syntax::control_character));
  }
  // Text read from files arrives as bytes; a string that is not UTF-8 is refused whole.
  if (!core::is_valid_utf8(out)) return std::unexpected(error(syntax::invalid_code_point));
  return out;
}

// Called on the opening bracket. The limit is checked before the bracket is consumed, and the
// counter is restored on failure, so a refused level leaves remaining_depth_ unchanged.
std::expected<void, Error> Cursor::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return std::unexpected(peek_error(syntax::recursion_limit));
  }
  eat();
  return {};
}

// The item step shared by arrays and objects. first stays true until the first item is seen, and
// every later item must follow a comma. A comma followed by the closing bracket is a
// trailing_comma error. The result is the item's first byte, not consumed, or an empty optional
// when the closing bracket comes next, which is also left for end_seq or end_map to consume.
std::expected<std::optional<char>, Error> Cursor::next_item(bool& first, char close,
                                                           std::string_view eof,
                                                           std::string_view comma_or_end) {
  auto c = peek_nonws();
  if (!c) return std::unexpected(peek_error(eof));
  if (*c == close) return std::optional<char>{};
  if (*c == ',' && !first) {
    eat();
    c = peek_nonws();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(comma_or_end));
  }
  if (!c) return std::unexpected(peek_error(syntax::eof_value));
  if (*c == close) return std::unexpected(peek_error(syntax::trailing_comma));
  return c;
}

// True while another element follows; the caller then reads that element itself.
std::expected<bool, Error> Cursor::seq_has_next(bool& first) {
  auto c = next_item(first, ']', syntax::eof_list, syntax::expected_list_comma_or_end);
  if (!c) return std::unexpected(c.error());
  return c->has_value();
}

// Reads the key of the next member, or returns empty at the closing brace; after a key the caller
// must call map_colon and then read the value.
std::expected<std::optional<std::string>, Error> Cursor::map_next_key(bool& first) {
  auto c = next_item(first, '}', syntax::eof_object, syntax::expected_object_comma_or_end);
  if (!c) return std::unexpected(c.error());
  if (!*c) return std::optional<std::string>{};
  if (**c == '"') {
    auto key = parse_string();
    if (!key) return std::unexpected(key.error());
    return std::optional<std::string>(std::move(*key));
  }
  return std::unexpected(peek_error(syntax::key_must_be_string));
}

std::expected<void, Error> Cursor::map_colon() {
  auto c = peek_nonws();
  if (!c) return std::unexpected(peek_error(syntax::eof_object));
  if (*c != ':') return std::unexpected(peek_error(syntax::expected_colon));
  eat();
  return {};
}

// Consumes the closing bracket. After seq_has_next returns false that bracket is next, so the
// other branches only describe whatever stands in its place.
std::expected<void, Error> Cursor::end_seq() {
  auto c = peek_nonws();
  if (!c) return std::unexpected(peek_error(syntax::eof_list));
  if (*c == ']') {
    eat();
    return {};
  }
  if (*c == ',') {
    eat();
    if (peek_nonws() == ']') return std::unexpected(peek_error(syntax::trailing_comma));
  }
  return std::unexpected(peek_error(syntax::trailing_characters));
}

// Consumes the closing brace. The other branches only describe whatever stands where that brace
// should be.
std::expected<void, Error> Cursor::end_map() {
  auto c = peek_nonws();
  if (!c) return std::unexpected(peek_error(syntax::eof_object));
  if (*c == '}') {
    eat();
    return {};
  }
  if (*c == ',') return std::unexpected(peek_error(syntax::trailing_comma));
  return std::unexpected(peek_error(syntax::trailing_characters));
}

// Checks and consumes one value of any kind without building it, using the same grammar, depth
// limit and errors as parse_value.
std::expected<void, Error> Cursor::skip_value() {
  auto c = peek_nonws();
  if (!c) return std::unexpected(peek_error(syntax::eof_value));
  switch (*c) {
    case 'n': return parse_literal("null");
    case 't': return parse_literal("true");
    case 'f': return parse_literal("false");
    case '"': {
      auto s = parse_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case '[': {
      if (auto r = enter(); !r) return r;
      bool first = true;
      while (true) {
        auto more = seq_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto r = skip_value(); !r) return r;
      }
      leave();
      return end_seq();
    }
    case '{': {
      if (auto r = enter(); !r) return r;
      bool first = true;
      while (true) {
        auto key = map_next_key(first);
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (auto r = map_colon(); !r) return r;
        if (auto r = skip_value(); !r) return r;
      }
      leave();
      return end_map();
    }
    default:
      if (*c == '-' || is_digit(*c)) {
        auto n = parse_number();
        if (!n) return std::unexpected(n.error());
        return {};
      }
      return std::unexpected(peek_error(syntax::expected_value));
  }
}

// Only blanks may follow the last value.
std::expected<void, Error> Cursor::end() {
  if (peek_nonws()) return std::unexpected(peek_error(syntax::trailing_characters));
  return {};
}

}  // namespace brisenvolt::json
