#include "download/target_claims.h"

#include <utility>

#include "download/song_file_name.h"
#include "engine/download_engine.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// The lower-case partner of a letter whose case a case-folding file system ignores: ASCII,
// Latin-1 and Latin Extended-A, the Vietnamese letters, Greek, Cyrillic and the full-width Latin
// letters of Chinese text. The table is gedan's own so that a run names its files the same under
// any locale. Letters outside it keep their case, which at worst lets two names meet on such a
// file system, as they always could.
char32_t FoldLetter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
    return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  switch (c) {
    case 0x178:
      return 0xFF;  // Y with diaeresis; its small letter is in Latin-1
    case 0x386:
      return 0x3AC;  // Greek alpha with tonos
    case 0x38C:
      return 0x3CC;  // Greek omicron with tonos
    case 0x3C2:
      return 0x3C3;  // final sigma: both forms are one capital
    case 0x4C0:
      return 0x4CF;  // Cyrillic palochka
    default:
      break;
  }
  // Blocks where each capital is followed by its small letter.
  struct Pairs {
    char32_t first, last;
  };
  constexpr Pairs kPairs[] = {{0x100, 0x12F}, {0x132, 0x137},   {0x139, 0x148},  {0x14A, 0x177},
                              {0x179, 0x17E}, {0x460, 0x481},   {0x48A, 0x4BF},  {0x4C1, 0x4CE},
                              {0x4D0, 0x52F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF}};
  for (const Pairs& pairs : kPairs)
    if (c >= pairs.first && c <= pairs.last) return (c - pairs.first) % 2 == 0 ? c + 1 : c;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character of well-formed UTF-8 at `at` and its length; length 0 when the bytes there are
// not one (a byte kept from a name that is not UTF-8).
std::pair<char32_t, std::size_t> DecodeUtf8(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t c;
  char32_t least;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

}  // namespace

std::string ClaimKey(TextView path) {
  const std::string utf8 = AnsiToUtf8(path);
  std::string key;
  key.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto [c, length] = DecodeUtf8(utf8, at);
    if (length == 0) {
      // Kept as it is: it is no letter, and a byte of it is never taken for one.
      key += utf8[at++];
      continue;
    }
    AppendUtf8(key, FoldLetter(c));
    at += length;
  }
  return key;
}

Text NumberedPath(TextView path, int n) {
  if (n <= 1) return Text(path);
  const std::string utf8 = AnsiToUtf8(path);
  const std::size_t slash = utf8.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = utf8.substr(0, nameStart);
  const std::string name = utf8.substr(nameStart);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  std::string stem = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t limit = kMaxFileNameBytes - kLongestNameSuffix;
  while (!stem.empty() && stem.size() + number.size() + extension.size() > limit) {
    std::size_t end = stem.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
    stem.resize(end);
  }
  return Utf8ToAnsi(folder + stem + number + extension);
}

Text TargetClaims::Claim(TextView path) {
  std::lock_guard lock(mutex_);
  return ClaimFrom(Text(path), 1);
}

Text TargetClaims::ClaimNext(TextView claimedPath) {
  std::lock_guard lock(mutex_);
  const auto claim = claimed_.find(ClaimKey(claimedPath));
  if (claim == claimed_.end()) return ClaimFrom(Text(claimedPath), 2);
  const auto [base, number] = claim->second;
  return ClaimFrom(base, number + 1);
}

Text TargetClaims::ClaimFrom(const Text& base, int number) {
  // Far more songs than any playlist holds; past that the last number is shared, and the lock on
  // the ".part" file keeps two writers apart.
  constexpr int kMostNumbers = 100000;
  Text path;
  for (int n = number; n <= kMostNumbers; ++n) {
    path = NumberedPath(base, n);
    if (claimed_.try_emplace(ClaimKey(path), base, n).second) break;
  }
  return path;
}

}  // namespace gedan
