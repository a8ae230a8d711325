#pragma once

// The internal code page character by character, by gedan's own table (the mapping of Python's
// gb18030 codec), so that every Unicode scalar value has a code and comes back from it unchanged.
//
//   std::size_t p = 0;
//   while (p < text.size()) {
//     const Gb18030Character c = DecodeGb18030(text, p);   // c.codePoint, c.width
//     p += c.width;
//   }
//   AppendGb18030(U'\u4E2D', out);                          // D6 D0
//
// Decoding never fails. A byte that starts no character (0xFF, a lead byte before a byte that
// cannot follow it, a lead byte at the end) is one U+FFFD of width 1, except 0x80, the euro sign
// of code page 936, which reads as U+20AC. A four-byte sequence of the right shape that stands for
// no character (past U+FFFF in the first range, past U+10FFFF in the second) is one U+FFFD of
// width 4, as the text operations step over it as one character.

#include <cstddef>
#include <string>

#include "text/value.h"

namespace gedan {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Gb18030Character {
  char32_t codePoint;
  std::size_t width;  // bytes taken from the text, at least 1
};

// The character that starts at byte offset p (p < text.size()).
Gb18030Character DecodeGb18030(TextView text, std::size_t p);

// Appends the code of a Unicode scalar value; anything else (a surrogate, a value past U+10FFFF)
// appends the code of U+FFFD.
void AppendGb18030(char32_t codePoint, std::string& out);

// A byte that is no part of well-formed UTF-8 (a file name from a system that is not UTF-8
// throughout) has a code of its own in internal text, so that it converts back to itself: one of
// the 128 four-byte codes from 8E 30 81 30 on, which GB18030 gives to no character. As a
// character such a code is U+FFFD of width 4, like every code that stands for no character.
//
//   AppendUndecodedByte(0xE9, out);        // 8E 30 8D 35
//   UndecodedByteAt(out, 0);               // 0xE9; -1 where no such code starts

void AppendUndecodedByte(unsigned char byte, std::string& out);  // byte >= 0x80
int UndecodedByteAt(TextView text, std::size_t p);

}  // namespace gedan
