#pragma once

// ASCII letters in lower case and every other byte as it is: for schemes, hashes and other words
// that are ASCII whatever encoding the text around them has.

#include <string>

namespace gedan {

inline std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace gedan
