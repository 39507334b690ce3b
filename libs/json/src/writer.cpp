/*
 * Writes compact JSON into one string as the calls arrive. Each value, key or begin call first
 * runs separate, which adds a comma before every element except the first of its container, using
 * first_, one flag per open container, and which adds nothing before the value that follows a key.
 * Callers must pair each begin with its end and give a key before each object value. value walks a
 * whole Value tree through these same calls.
 */
#include "brisenvolt/json/writer.hpp"

#include <charconv>

#include "brisenvolt/json/describe.hpp"

namespace brisenvolt::json {

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      default:
        if (c >= 0x20) continue;
    }
    out.append(s.substr(run, i - run));
    run = i + 1;
    if (esc) {
      out += esc;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(s.substr(run));
  out += '"';
}

// At top level first_ is empty, so no separator is written.
void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

// 24 bytes hold the 20 digits of UINT64_MAX, or the sign and 19 digits of INT64_MIN.
Writer& Writer::number(std::uint64_t u) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::number(std::int64_t i) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::number(double d) {
  separate();
  out_ += format_float(d);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  separate();
  append_quoted(out_, s);
  return *this;
}

Writer& Writer::begin_object() {
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

Writer& Writer::key(std::string_view k) {
  separate();
  append_quoted(out_, k);
  out_ += ':';
  after_key_ = true;
  return *this;
}

// Closing brackets skip separate, since a comma never comes right before one.
Writer& Writer::end_object() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

Writer& Writer::value(const Value& v) {
  struct Visit {
    Writer& w;
    void operator()(Null) { w.null(); }
    void operator()(bool b) { w.boolean(b); }
    void operator()(std::uint64_t u) { w.number(u); }
    void operator()(std::int64_t i) { w.number(i); }
    void operator()(double d) { w.number(d); }
    void operator()(const std::string& s) { w.string(s); }
    void operator()(const Array& a) {
      w.begin_array();
      for (const auto& item : a) w.value(item);
      w.end_array();
    }
    // Members are written in the Object's own iteration order.
    void operator()(const Object& o) {
      w.begin_object();
      for (const auto& [k, item] : o) {
        w.key(k);
        w.value(item);
      }
      w.end_object();
    }
  };
  std::visit(Visit{*this}, v.storage());
  return *this;
}

std::string to_text(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

}  // namespace brisenvolt::json
