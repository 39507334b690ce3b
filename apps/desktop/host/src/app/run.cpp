#include "app/run.hpp"

#include <cstdio>

namespace brisenvolt::host {

int run() {
  std::fputs("brisenvolt-desktop: the window is not part of this build yet\n", stderr);
  return 0;
}

}  // namespace brisenvolt::host
