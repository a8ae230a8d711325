/*
 * Dispatches on the first argument only. --screenshot hands over to RunScreenshot, while
 * --version, --help and -h print and return 0 without starting Qt. Anything else, a share link or
 * no argument, goes to ProgramMain.
 */
#include <cstdio>
#include <string_view>

#include "app/program.h"
#include "app/screenshot.h"
#include "version.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--screenshot") {
    return gedan::RunScreenshot(argc, argv);
  }
  // Answered before Qt starts, so it works without a display.
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::printf("gedan %s\n", GEDAN_VERSION);
    return 0;
  }
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf(
        "Usage: gedan [SHARE_LINK]\n"
        "\n"
        "Shows the songs of a shared playlist and downloads the checked ones. With SHARE_LINK,\n"
        "fetches its list at start.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n");
    return 0;
  }
  return gedan::ProgramMain(argc, argv);
}
