#pragma once

// Reading UTF-8 one character at a time, strictly: what the terminal and the JSON lines print
// must never pass on a malformed sequence.

#include <cstddef>
#include <string_view>

namespace gedan::cli {

// The well-formed UTF-8 character at `at`: its length and code point; length 0 when there is
// none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint);

}  // namespace gedan::cli
