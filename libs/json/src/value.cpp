/*
 * Looks up an object member by key, giving nullptr for a non-object or a missing key. Renders an
 * error, adding "at line L column C" when it has a position.
 */
#include "brisenvolt/json/value.hpp"

#include "brisenvolt/json/error.hpp"

namespace brisenvolt::json {

const Value* Value::find(std::string_view key) const {
  const auto* obj = as_object();
  if (!obj) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &it->second;
}

std::string Error::display() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

}  // namespace brisenvolt::json
