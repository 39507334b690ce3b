/*
 * Gives each part of a randomized test its own block of consecutive seeds, unless the environment
 * names one seed.
 */
#include "seeds.hpp"

#include <cstdlib>

namespace brisenvolt::testing {

std::vector<unsigned> seeds_of_part(unsigned part, const std::string& prefix, unsigned per_part) {
  if (const char* one = std::getenv((prefix + "_SEED").c_str())) {
    if (part != 0) return {};
    return {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
  }
  const char* many = std::getenv((prefix + "_SEEDS").c_str());
  // A value that is not a number reads as 0 and gives no seeds.
  const unsigned count = many != nullptr ? static_cast<unsigned>(std::atoi(many)) : per_part;
  std::vector<unsigned> out;
  // With count 5, part 2 gets 11 to 15.
  for (unsigned s = 1; s <= count; ++s) out.push_back(part * count + s);
  return out;
}

}  // namespace brisenvolt::testing
