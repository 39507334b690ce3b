// The compiled-in page: what the table holds, how it is looked up, and that damaged streams are
// refused rather than served half-decoded.

#include "assets/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/media_type.hpp"

namespace brisenvolt::assets {
namespace {

// Returns the one entry whose path has both affixes; it returns nullptr when nothing matches and
// also when a second match appears, so a non-null result proves the match is unique.
const Asset* only_asset(std::string_view prefix, std::string_view suffix) {
  const Asset* found = nullptr;
  for (const auto& asset : asset_table()) {
    if (asset.path.starts_with(prefix) && asset.path.ends_with(suffix)) {
      if (found) return nullptr;
      found = &asset;
    }
  }
  return found;
}

// The hashed file names are not fixed, so the script and stylesheet are found by prefix and suffix
// and then looked for in the decoded markup.
TEST(AssetTable, HoldsThePageAndItsTwoHashedFiles) {
  const auto* html = find_asset("/index.html");
  const auto* js = only_asset("/assets/index-", ".js");
  const auto* css = only_asset("/assets/index-", ".css");
  ASSERT_NE(html, nullptr);
  ASSERT_NE(js, nullptr) << "expected exactly one script chunk";
  ASSERT_NE(css, nullptr) << "expected exactly one stylesheet";
  EXPECT_EQ(html->media_type, "text/html");
  EXPECT_EQ(js->media_type, "text/javascript");
  EXPECT_EQ(css->media_type, "text/css");

  // The markup must name the very files the table holds, or the page loads without its script.
  const auto markup = decode(*html);
  ASSERT_TRUE(markup);
  EXPECT_NE(markup->find("src=\"" + std::string(js->path) + "\""), std::string::npos) << *markup;
  EXPECT_NE(markup->find("href=\"" + std::string(css->path) + "\""), std::string::npos) << *markup;
  EXPECT_NE(markup->find("id=\"root\""), std::string::npos);
}

TEST(AssetTable, EveryEntryDecodesToItsSizeAndIsFoundByItsPath) {
  const auto table = asset_table();
  ASSERT_FALSE(table.empty());
  // The table must be sorted by path, and find_asset must return the entry's own address, not an
  // equal copy.
  EXPECT_TRUE(std::ranges::is_sorted(table, {}, &Asset::path));
  for (const auto& asset : table) {
    SCOPED_TRACE(std::string(asset.path));
    EXPECT_TRUE(asset.path.starts_with("/"));
    EXPECT_EQ(asset.media_type, media_type_for(asset.path));
    // The compressed stream must be strictly smaller than the recorded decoded size.
    EXPECT_LT(asset.brotli.size(), asset.size) << "stored uncompressed?";
    const auto bytes = decode(asset);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), asset.size);
    EXPECT_EQ(find_asset(asset.path), &asset);
  }
}

// Lookup does no normalizing: no case folding, no stripping of a query or trailing slash, and no
// resolving of dot segments.
TEST(AssetTable, LookupIsExact) {
  for (std::string_view path : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                                "/index.html?x=1", "/assets/", "/assets/../index.html"}) {
    SCOPED_TRACE(std::string(path));
    EXPECT_EQ(find_asset(path), nullptr);
  }
}

TEST(AssetDecode, RefusesDamagedStreams) {
  const auto* html = find_asset("/index.html");
  ASSERT_NE(html, nullptr);
  // Copies the real compressed bytes into a vector so a prefix can be cut out as a truncated
  // stream.
  const std::vector<unsigned char> stream(html->brotli.begin(), html->brotli.end());
  const std::vector<unsigned char> garbage(64, 0xff);

  struct Case {
    const char* name;
    std::span<const unsigned char> brotli;
    std::size_t size;
  };
  // Each case keeps the real path and type but swaps in a damaged stream or a recorded size one
  // byte off either way; either difference in size must make decode fail.
  const Case cases[] = {
      {"empty stream", {}, html->size},
      {"garbage", garbage, html->size},
      {"truncated", std::span(stream).first(stream.size() / 2), html->size},
      {"decodes to more than the recorded size", stream, html->size - 1},
      {"decodes to less than the recorded size", stream, html->size + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(Asset{html->path, html->media_type, c.brotli, c.size}), std::nullopt);
  }
}

// The type comes from the extension of the last path segment, and only when a name comes before
// the dot and text comes after it; anything unknown is octet-stream.
TEST(MediaType, ByExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Bi83GDZ_.js", "text/javascript"},
      {"/assets/index-BTzkYQRb.css", "text/css"},
      {"/assets/index-Bi83GDZ_.js.map", "application/json"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/blob.bin", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.d/README", "application/octet-stream"},  // a dot in a folder is no extension
      {"/.html", "application/octet-stream"},            // a hidden file, not an html file
      {"/index.", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(media_type_for(c.path), c.type);
  }
}

}  // namespace
}  // namespace brisenvolt::assets
