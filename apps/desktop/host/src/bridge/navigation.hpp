#pragma once
// Which addresses belong to the page, and what happens to the others. Plain text rules, so that
// the web view's policy handlers stay thin.

#include <optional>
#include <string>
#include <string_view>

namespace brisenvolt::host {

inline constexpr std::string_view kScheme = "brisenvolt";
inline constexpr std::string_view kOrigin = "brisenvolt://localhost";
inline constexpr std::string_view kPageUrl = "brisenvolt://localhost/index.html";

// The lower-case scheme of an absolute address ("HTTP://x" -> "http"); nullopt when it has none.
std::optional<std::string> url_scheme(std::string_view url);

// "scheme://authority" of an address with an authority, the scheme and host lower-cased; empty
// when there is none. Userinfo and ports stay part of it, so they never match our origin.
std::string origin_of(std::string_view url);

bool is_own_url(std::string_view url);

// The opener's rule: mailto, tel, http and https only.
bool opener_may_open(std::string_view url);

enum class Navigation {
  allow,            // our own page
  open_externally,  // a link the user clicked: handed to the opener, which applies its rules
  ignore,           // anything else: the view stays where it is
};
Navigation decide_navigation(std::string_view url, bool user_clicked_link);

}  // namespace brisenvolt::host
