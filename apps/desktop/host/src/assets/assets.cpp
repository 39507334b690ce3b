#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "assets_data.hpp"

namespace brisenvolt::assets {

std::span<const Asset> asset_table() { return generated_table(); }

const Asset* find_asset(std::string_view path) {
  const auto table = asset_table();
  const auto it = std::ranges::lower_bound(table, path, {}, &Asset::path);
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> decode(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  // An output buffer of exactly `size` bytes: a stream that wants more fails here, one that
  // yields less is caught below, so a damaged table entry never serves a partial file.
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

}  // namespace brisenvolt::assets
