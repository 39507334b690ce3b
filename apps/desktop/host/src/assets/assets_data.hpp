#pragma once
// Implemented by the generated source (cmake/embed_assets.cpp writes it): the table sorted by path.

#include <span>

#include "assets.hpp"

namespace brisenvolt::assets {

std::span<const Asset> generated_table();

}  // namespace brisenvolt::assets
