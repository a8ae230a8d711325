#pragma once

// How the internal code page divides a text into characters, for the operations that walk a text
// character by character and for the conversions that must know where each character began.
//
// A byte below 0x80 is one character. 0x80 (the euro sign of code page 936) and 0xFF lead nothing
// and are one byte each. A lead byte 0x81-0xFE starts a four-byte character when the three bytes
// after it are a digit 0x30-0x39, a byte 0x81-0xFE and a digit again; otherwise it starts a
// two-byte unit with whatever byte follows, so a broken pair never swallows more than one byte
// after its lead. A lead byte with nothing after it is reported as two bytes wide, which reaches
// past the end: the caller decides what a dangling lead byte means.

#include <cstddef>

#include "text/value.h"

namespace gedan {

inline bool IsGb18030Lead(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

// Width in bytes of the character that starts at byte offset `p` (p < text.size()).
inline std::size_t Gb18030CharacterWidth(TextView text, std::size_t p) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto isDigit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
  if (!IsGb18030Lead(byte(p))) return 1;
  if (p + 3 < text.size() && isDigit(byte(p + 1)) && IsGb18030Lead(byte(p + 2)) &&
      isDigit(byte(p + 3)))
    return 4;
  return 2;
}

}  // namespace gedan
