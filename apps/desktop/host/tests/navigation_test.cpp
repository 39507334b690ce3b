/*
 * Checks the bridge's address rules for the web view. origin_of reduces an address to its
 * lowercased scheme and authority, and is_own_url holds only when that origin equals kOrigin.
 * opener_may_open admits a short list of schemes, and decide_navigation chooses between staying on
 * the page, handing the address to the opener and ignoring it.
 */
#include "bridge/navigation.hpp"

#include <gtest/gtest.h>

namespace brisenvolt::host::shell {
namespace {

// The origin keeps a user part and a port as written, so an address with a longer host, a user or
// a port never equals kOrigin. A single-slash scheme, about:blank, a bare path and empty text have
// no origin at all.
TEST(Navigation, OriginsOfAddresses) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"brisenvolt://localhost/index.html", "brisenvolt://localhost"},
      {"brisenvolt://localhost", "brisenvolt://localhost"},
      {"BRISENVOLT://LocalHost/assets/x.js?v=1#top", "brisenvolt://localhost"},
      {"brisenvolt://localhost.evil.com/", "brisenvolt://localhost.evil.com"},
      {"brisenvolt://user@localhost/", "brisenvolt://user@localhost"},
      {"brisenvolt://localhost:8080/", "brisenvolt://localhost:8080"},
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
      {"brisenvolt:/localhost/index.html", ""},
      {"about:blank", ""},
      {"/index.html", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(origin_of(c.url), c.origin);
    // is_own_url is checked against the same table: it must hold exactly when the expected origin
    // equals kOrigin, so ownership and origin text cannot disagree.
    EXPECT_EQ(is_own_url(c.url), std::string_view(c.origin) == kOrigin);
  }
}

// The scheme is matched case-insensitively and must be http, https, mailto or tel. A leading
// space, a lookalike such as httpx, a bare host name, file, javascript and the app's own scheme
// all fail.
TEST(Navigation, TheOpenerTakesOnlyFourSchemes) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"brisenvolt://localhost/", false},
      {"ftp://example.com", false},
      {"httpx://example.com", false},
      {"example.com", false},
      {"", false},
      {" https://example.com", false},
      {"smb://server/share", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener_may_open(c.url), c.allowed);
  }
}

// Pages of the app's own origin are allowed whatever the flag. A foreign address is opened
// externally only when the flag is true and is otherwise ignored. Another host under the app's
// scheme counts as foreign.
TEST(Navigation, TheViewNeverLeavesThePage) {
  EXPECT_EQ(decide_navigation("brisenvolt://localhost/index.html", false), Navigation::allow);
  EXPECT_EQ(decide_navigation("brisenvolt://localhost/index.html", true), Navigation::allow);
  EXPECT_EQ(decide_navigation("https://example.com/", true), Navigation::open_externally);
  EXPECT_EQ(decide_navigation("https://example.com/", false), Navigation::ignore);
  EXPECT_EQ(decide_navigation("file:///etc/passwd", false), Navigation::ignore);
  EXPECT_EQ(decide_navigation("about:blank", false), Navigation::ignore);
  EXPECT_EQ(decide_navigation("brisenvolt://other/index.html", false), Navigation::ignore);
}

}  // namespace
}  // namespace brisenvolt::host::shell
