/*
 * Builds the readable parts of error messages: short descriptions of values, such as integer `5`
 * or a quoted string, and sentences such as "invalid type: X, expected Y" that put them together.
 * format_float also produces the text that Writer emits for doubles, so messages and written
 * records show floats the same way.
 */
#include "brisenvolt/json/describe.hpp"

#include <charconv>
#include <cmath>

namespace brisenvolt::json {

// NaN and the infinities get names of their own, and both zeros give "0.0" with their sign kept,
// so -0.0 prints as "-0.0".
std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out = std::signbit(d) ? "-" : "";
  if (d == 0) return out + "0.0";
  // Shortest digits that read back, then laid out as fixed or scientific the way the reader's
  // messages show numbers: 14.0, 0.001, 1e20, 1.5e-7.
  char buf[64];
  // The shortest scientific form gives a digit string and a decimal exponent: 14.5 yields
  // "1.45e+01", so digits is "145" and exp10 is 1.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  const auto exp_text = sci.substr(e_at + 1);
  // The exponent text may start with a sign, and from_chars for int does not accept a plus, so a
  // leading plus is skipped.
  std::from_chars(exp_text.data() + (exp_text.front() == '+'), exp_text.data() + exp_text.size(),
                  exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= |d| < 10^kk
  // k is the number of zeros between the digits and the point. For example, 14.0 has digits "14",
  // kk 2 and k 0, giving "14.0"; 14.5 has kk 2 and k -1, giving "14.5"; 0.001 has kk -2, giving
  // "0.001"; 1e20 has kk 21, which is past 16, giving "1e20"; 1.5e-7 has kk -6, giving "1.5e-7".
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
std::string describe_unsigned(std::uint64_t u) { return "integer `" + std::to_string(u) + "`"; }
std::string describe_signed(std::int64_t i) { return "integer `" + std::to_string(i) + "`"; }
std::string describe_float(double d) { return "floating point `" + format_float(d) + "`"; }

std::string describe_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Arrays and objects are described by their kind alone, never by their contents.
std::string describe(const Value& v) {
  struct Visit {
    std::string operator()(Null) { return "null"; }
    std::string operator()(bool b) { return describe_bool(b); }
    std::string operator()(std::uint64_t u) { return describe_unsigned(u); }
    std::string operator()(std::int64_t i) { return describe_signed(i); }
    std::string operator()(double d) { return describe_float(d); }
    std::string operator()(const std::string& s) { return describe_string(s); }
    std::string operator()(const Array&) { return "sequence"; }
    std::string operator()(const Object&) { return "map"; }
  };
  return std::visit(Visit{}, v.storage());
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}
std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}
std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}
std::string unknown_variant(std::string_view found, std::string_view expected) {
  return "unknown variant `" + std::string(found) + "`, expected " + std::string(expected);
}

}  // namespace brisenvolt::json
