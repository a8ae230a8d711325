#pragma once

// -v, --verbose: every request the run makes (share pages, play-info answers, songs, covers) and
// the status line of each answer, one line each on standard error, as they happen:
//
//   gedan-cli: > GET http://example.org/share/list.html
//   gedan-cli: < http://example.org/share/list.html: HTTP/1.1 200 OK
//
// Taken by every command that makes requests, with the network options (ReadNetworkOption).

#include "cli/messages.h"

namespace gedan::cli {

// clang-format off
inline constexpr const char* kVerboseHelp = N_(
    "  -v, --verbose          print each request and the status line of its answer\n"
    "                         on standard error (no progress lines then)\n");
// clang-format on

// From now on each request and answer is told on standard error.
void ShowRequestLines();

// Whether they are: live progress lines, which redraw what is above them, are then left out.
bool RequestLinesShown();

}  // namespace gedan::cli
