#pragma once
// The compact JSON writer of every reply and stored record: no white space, keys in the order
// written, standard escaping (quotation mark, backslash, control characters), everything else,
// "/" and non-ASCII included, written as its UTF-8 bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brisenvolt/json/value.hpp"

namespace brisenvolt::json {

class Writer {
 public:
  Writer() { out_.reserve(128); }

  Writer& null();
  Writer& boolean(bool b);
  Writer& number(std::uint64_t u);
  Writer& number(std::int64_t i);
  Writer& number(double d);
  Writer& string(std::string_view s);
  Writer& begin_object();
  Writer& key(std::string_view k);
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& value(const Value& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  std::vector<bool> first_;  // one flag per open container
  bool after_key_ = false;
};

// Appends s as a quoted JSON string.
void append_quoted(std::string& out, std::string_view s);

// Writes a value tree compactly.
std::string to_text(const Value& v);

}  // namespace brisenvolt::json
