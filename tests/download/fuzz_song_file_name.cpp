// Arbitrary song names through SanitizeFileName and arbitrary paths through PercentEncode, checked
// against their contracts: a sanitized name holds none of the nine refused characters outside
// double-byte characters and keeps every other character whole and in place; percent-encoded text
// holds only bytes 0x21 to 0x7A and decodes back to its input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "download/song_file_name.h"
#include "text/gb18030.h"

namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr std::string_view kRefused = "/\\?*:\"<>|";

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The characters of `text` as the text operations step through them (a lead byte at the end
// alone).
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t p = 0; p < text.size();) {
    const std::size_t length = std::min(gedan::Gb18030CharacterWidth(text, p), text.size() - p);
    characters.push_back(text.substr(p, length));
    p += length;
  }
  return characters;
}

bool IsRefused(std::string_view character) {
  return character.size() == 1 &&
         (kRefused.find(character[0]) != std::string_view::npos ||
          static_cast<unsigned char>(character[0]) < 0x20 || character[0] == '\x7F');
}

void CheckSanitize(std::string_view name) {
  const gedan::Text sanitized = gedan::SanitizeFileName(name);
  // Bytes that are not part of a match are never lost, a dangling lead byte included.
  const auto before = Characters(name);
  const auto after = Characters(sanitized);
  Check(before.size() == after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    Check(!IsRefused(after[i]));
    Check(after[i] == (IsRefused(before[i]) ? "_" : before[i]));
  }
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

void CheckPercentEncode(std::string_view text) {
  const gedan::Text encoded = gedan::PercentEncode(text);
  for (char c : encoded) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte >= 0x21 && byte <= 0x7A);
  }
  // "%" is one of the bytes that stay, so a text holding "%41" decodes to "A": only texts without
  // "%" come back from decoding as they were.
  if (text.find('%') != std::string_view::npos) return;
  gedan::Text decoded;
  for (std::size_t p = 0; p < encoded.size(); ++p) {
    if (encoded[p] != '%') {
      decoded.push_back(encoded[p]);
      continue;
    }
    Check(p + 2 < encoded.size());
    const auto high = HexDigit(encoded[p + 1]);
    const auto low = HexDigit(encoded[p + 2]);
    Check(high && low);
    decoded.push_back(static_cast<char>(*high * 16 + *low));
    p += 2;
  }
  Check(decoded == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckSanitize(input);
  CheckPercentEncode(input);
  return 0;
}
