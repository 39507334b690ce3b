#pragma once
// The reader's wording for values and type mismatches, shared by the argument reader of the
// command bridge and the record readers: "integer `5`", "floating point `14.0`", "string \"x\"".

#include <cstdint>
#include <string>
#include <string_view>

#include "brisenvolt/json/value.hpp"

namespace brisenvolt::json {

std::string describe_bool(bool b);
std::string describe_unsigned(std::uint64_t u);
std::string describe_signed(std::int64_t i);
std::string describe_float(double d);
std::string describe_string(std::string_view s);
// "null", "sequence", "map" or one of the forms above.
std::string describe(const Value& v);

// Shortest text that reads back to the same double, with ".0" added when it has neither a
// decimal point nor an exponent.
std::string format_float(double d);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_variant(std::string_view found, std::string_view expected);

}  // namespace brisenvolt::json
