#pragma once
// The seeds of randomized tests, which run in parts so that each part stays short on a busy
// machine.

#include <string>
#include <vector>

namespace brisenvolt::testing {

// The seeds of one part: per_part of them, none shared with another part. The environment
// variable <prefix>_SEED runs that seed alone (in part 0), and <prefix>_SEEDS sets how many
// each part runs.
std::vector<unsigned> seeds_of_part(unsigned part, const std::string& prefix, unsigned per_part);

}  // namespace brisenvolt::testing
