#include "download/target_claims.h"

#include <utility>

#include "download/song_file_name.h"
#include "engine/download_engine.h"
#include "text/encoding.h"
#include "text/gb18030_codec.h"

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

}  // namespace

std::string ClaimKey(TextView path) {
  std::string key;
  key.reserve(path.size());
  for (std::size_t p = 0; p < path.size();) {
    // Character by character: a byte inside a double-byte character is never taken for a letter,
    // and what stands for no character (a byte kept from a name that is not UTF-8) stays as it is.
    const Gb18030Character c = DecodeGb18030(path, p);
    const char32_t folded = FoldLetter(c.codePoint);
    if (folded != c.codePoint) {
      AppendGb18030(folded, key);
    } else {
      key.append(path.substr(p, c.width));
    }
    p += c.width;
  }
  return key;
}

Text SameNameSongPath(TextView path, int n) {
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
    path = SameNameSongPath(base, n);
    if (claimed_.try_emplace(ClaimKey(path), base, n).second) break;
  }
  return path;
}

}  // namespace gedan
