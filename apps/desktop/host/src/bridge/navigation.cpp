/*
 * Parses just enough of an address to compare its origin with the page's own and to choose a
 * navigation outcome. Only ASCII letters are lowered; nothing is decoded or normalised beyond
 * that.
 */
#include "bridge/navigation.hpp"

#include <algorithm>

namespace brisenvolt::host {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool scheme_char(char c) {
  return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  // A scheme needs at least one character before the colon and must start with a letter; for
  // example "1x:y" and ":y" both give nullopt.
  if (colon == std::string_view::npos || colon == 0 || !alpha(url[0])) return std::nullopt;
  const auto scheme = url.substr(0, colon);
  if (!std::ranges::all_of(scheme, scheme_char)) return std::nullopt;
  std::string out(scheme);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

std::string origin_of(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return {};
  // The rest starts right after the colon; without "//" there is no authority, so "mailto:a@b" has
  // an empty origin.
  auto rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return {};
  std::string out = *scheme + "://";
  for (char c : authority) out += lower(c);
  return out;
}

bool is_own_url(std::string_view url) { return origin_of(url) == kOrigin; }

bool opener_may_open(std::string_view url) {
  auto scheme = url_scheme(url);
  return scheme &&
         (*scheme == "http" || *scheme == "https" || *scheme == "mailto" || *scheme == "tel");
}

Navigation decide_navigation(std::string_view url, bool user_clicked_link) {
  // Only the page's origin stays in the view; any other address goes to the opener only for a
  // user's click, and the opener applies its own scheme rule.
  if (is_own_url(url)) return Navigation::allow;
  return user_clicked_link ? Navigation::open_externally : Navigation::ignore;
}

}  // namespace brisenvolt::host
