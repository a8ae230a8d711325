#pragma once

// A server's error status in our own words. The reason phrase of its status line is the server's
// to choose, a hostile one's too ("404 Buy Now at evil.example"): it is never shown, only the
// number and what the number means.
//
//   HttpStatusWords(404)   -> "the server answered HTTP 404 (not found)"
//                             "服务器返回 HTTP 404（找不到）" under a Chinese locale
//   HttpStatusWords(599)   -> "the server answered HTTP 599"

#include <string>
#include <string_view>

namespace gedan::cli {

std::string HttpStatusWords(long status);

// The status of a status text ("404 Not Found", "503"): its leading three digits, 0 when it has
// none.
long StatusOfText(std::string_view statusText);

}  // namespace gedan::cli
