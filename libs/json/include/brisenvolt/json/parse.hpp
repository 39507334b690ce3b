#pragma once
// Parses a whole JSON text into a value tree. A key repeated in one object keeps its last value.

#include <expected>
#include <string_view>

#include "brisenvolt/json/cursor.hpp"
#include "brisenvolt/json/error.hpp"
#include "brisenvolt/json/value.hpp"

namespace brisenvolt::json {

std::expected<Value, Error> parse(std::string_view text);

// Reads one value at the cursor into a tree (for readers that keep a member whole).
std::expected<Value, Error> parse_value(Cursor& cursor);

}  // namespace brisenvolt::json
