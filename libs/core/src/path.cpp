/*
 * Compares paths and tests whether one contains another by their components, without resolving
 * links or "..". Components splits a path into an optional root and then names, skipping empty
 * names and any "." except the first name of a relative path. compare_paths orders two paths
 * component by component. path_contains checks that the outer path's components are a prefix of
 * the inner's, and compares bytes directly when both texts are already plain.
 */
#include "brisenvolt/core/path.hpp"

#include <optional>

namespace brisenvolt::core {
namespace {

struct Component {
  bool root = false;
  std::string_view name;  // empty for the root

  // The root sorts before any name, so "/z" comes before "a". Names compare as unsigned bytes, so
  // "\xC3\xA9" sorts after "z".
  std::strong_ordering operator<=>(const Component& other) const {
    if (root != other.root)
      return root ? std::strong_ordering::less : std::strong_ordering::greater;
    return name.compare(other.name) <=> 0;
  }
  bool operator==(const Component&) const = default;
};

// Walks the components of a path without allocating.
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {
    // Only a relative path keeps a leading ".": "./a" gives "." and then "a", so it differs from
    // "a".
    if (!rest_.empty() && rest_.front() == '/') {
      pending_root_ = true;
    } else {
      leading_dot_allowed_ = true;
    }
  }

  std::optional<Component> next() {
    if (pending_root_) {
      pending_root_ = false;
      // Only one slash is consumed. Further leading slashes give empty names, which are skipped,
      // so "//" equals "/".
      rest_.remove_prefix(1);
      return Component{.root = true, .name = {}};
    }
    while (!rest_.empty()) {
      const auto slash = rest_.find('/');
      const auto name = rest_.substr(0, slash);
      rest_.remove_prefix(slash == std::string_view::npos ? rest_.size() : slash + 1);
      const bool first = leading_dot_allowed_;
      leading_dot_allowed_ = false;
      if (name.empty()) continue;
      // A "." that is not the first name is dropped, so "a/./b" has the same components as "a/b".
      if (name == "." && !first) continue;
      return Component{.name = name};
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
  bool pending_root_ = false;
  bool leading_dot_allowed_ = false;
};

// A path whose text is its components, each once: no empty name and no dropped ".". Index
// paths and resolved folders are, so that their containment is a byte comparison.
bool plain_text(std::string_view p) {
  // Rejects a doubled slash or a "." name after a slash, the cases where text and components
  // differ apart from a trailing slash. Example: "/a/./b" fails at its second slash.
  for (std::size_t slash = p.find('/'); slash != std::string_view::npos;
       slash = p.find('/', slash + 1)) {
    const auto next = p.substr(slash + 1);
    if (next.starts_with('/') || next == "." || next.starts_with("./")) return false;
  }
  return true;
}

std::string_view without_trailing_slash(std::string_view p) {
  // A lone "/" is kept so the root does not become empty.
  if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
  Components left(a), right(b);
  while (true) {
    const auto l = left.next();
    const auto r = right.next();
    // When one side runs out, the shorter path sorts first; when both run out, they are equal.
    if (!l || !r) return l.has_value() <=> r.has_value();
    if (const auto order = *l <=> *r; order != 0) return order;
  }
}

bool path_contains(std::string_view outer, std::string_view inner) {
  if (plain_text(outer) && plain_text(inner)) {
    const auto o = without_trailing_slash(outer);
    const auto i = without_trailing_slash(inner);
    // An empty outer path contains everything, an empty inner path included.
    if (o.empty()) return true;
    if (!i.starts_with(o)) return false;
    // The byte after the prefix must be a slash, so "/a/b" does not contain "/a/b-old". An outer
    // "/" already ends in a separator.
    return i.size() == o.size() || o == "/" || i[o.size()] == '/';
  }
  Components container(outer), contained(inner);
  while (true) {
    const auto c = container.next();
    // Every outer component matched, so inner is at or below outer.
    if (!c) return true;
    const auto d = contained.next();
    if (!d || *c != *d) return false;
  }
}

}  // namespace brisenvolt::core
