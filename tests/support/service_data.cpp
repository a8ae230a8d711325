/*
 * Makes reproducible test bytes from a seed with SplitMix, and quotes text as JSON string
 * literals, either keeping UTF-8 as it is or escaping everything outside printable ASCII.
 */
#include "support/service_data.h"

namespace gedan::testing {

std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string MadeBytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  // Each step yields 8 bytes, lowest byte first; a size of 10 takes two steps, the second giving
  // only 2 bytes.
  for (std::size_t i = 0; i < size; i += 8) {
    state = SplitMix(state);
    for (std::size_t k = 0; k < 8 && i + k < size; ++k)
      bytes[i + k] = static_cast<char>(state >> (8 * k));
  }
  return bytes;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  // Bytes of 0x80 and above pass through unchanged, so the literal stays UTF-8.
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) {
      quoted += "\\u00";
      quoted.push_back("0123456789abcdef"[(c >> 4) & 0xF]);
      quoted.push_back("0123456789abcdef"[c & 0xF]);
      continue;
    }
    quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string AsciiJsonString(const std::string& utf8) {
  std::string quoted = "\"";
  auto escape = [&](std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    quoted += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) quoted.push_back(kHex[(unit >> shift) & 0xF]);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The sequence length comes from the lead byte alone; a sequence cut short by the end of the
    // text uses only the bytes that are there.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (code == '"' || code == '\\') {
      quoted.push_back('\\');
      quoted.push_back(static_cast<char>(code));
    } else if (code >= 0x20 && code < 0x7F) {
      quoted.push_back(static_cast<char>(code));
    } else if (code > 0xFFFF) {
      escape(0xD800 + ((code - 0x10000) >> 10));
      escape(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      escape(code);
    }
  }
  return quoted + "\"";
}

}  // namespace gedan::testing
