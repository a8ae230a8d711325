#pragma once

// Telling a web page from a file: a service that cannot give a file often answers 200 with a page
// of its own (a login form, "this song is gone"), and that page must not be saved as the song.

#include <cstddef>
#include <string_view>

namespace gedan::engine {

// True for a Content-Type of the "text" family ("text/html; charset=utf-8", "TEXT/plain").
bool DeclaresText(std::string_view contentType);

// How many leading bytes StartsAsHtml looks at.
inline constexpr std::size_t kHtmlSniffBytes = 512;

// True when the bytes, after blanks (and a UTF-8 byte-order mark), open an HTML document:
// "<!DOCTYPE html" or "<html", in any letter case.
bool StartsAsHtml(std::string_view bytes);

}  // namespace gedan::engine
