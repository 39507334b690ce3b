#pragma once
// A JSON value tree. Objects keep their keys in ascending byte order, and numbers keep the kind
// their text was written in (unsigned, signed or floating), so that readers can tell 14 from 14.0.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace brisenvolt::json {

class Value;
using Array = std::vector<Value>;
// std::less<> over std::string compares as unsigned bytes, which is the order the readers need.
using Object = std::map<std::string, Value, std::less<>>;

struct Null {
  friend bool operator==(Null, Null) = default;
};

class Value {
 public:
  using Storage =
      std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  Value() = default;
  Value(Null) {}
  Value(bool b) : data_(b) {}
  Value(std::uint64_t u) : data_(u) {}
  Value(std::int64_t i) : data_(i) {}
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<Null>(data_); }
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_float() const { return std::get_if<double>(&data_); }

  // Looks a key up when this is an object; null pointer otherwise or when absent.
  const Value* find(std::string_view key) const;

  const Storage& storage() const { return data_; }
  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage data_;
};

}  // namespace brisenvolt::json
