/*
 * Decodes one UTF-8 character strictly. It gives length 0 for anything but a well-formed,
 * shortest-form sequence of a scalar value.
 */
#include "cli/utf8.h"

namespace gedan::cli {

std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint) {
  // `at` must be below text.size(), since the lead byte is read before any bound is checked.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  // Overlong three- and four-byte forms are caught only here: E0 80 80 decodes to 0, under its
  // lowest of 0x800.
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace gedan::cli
