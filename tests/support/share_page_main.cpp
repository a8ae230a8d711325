// Writes a share page with SampleSongsJson(SONGS) to standard output, for scripts that serve one.
//
//   share_page [SONGS]    # default 30

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/share_page.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  const long songs = argc > 1 ? std::strtol(argv[1], &end, 10) : 30;
  if (argc > 2 || (argc > 1 && (*end != '\0' || songs < 0 || songs > 1000000))) {
    std::fprintf(stderr, "usage: share_page [SONGS]  (0 to 1000000)\n");
    return 2;
  }
  std::cout << gedan::testing::SharePage(gedan::testing::SampleSongsJson(static_cast<int>(songs)));
  return std::cout.flush() ? 0 : 1;
}
