#include "download/target_claims.h"

#include "download/song_file_name.h"
#include "engine/download_engine.h"
#include "text/encoding.h"

namespace gedan {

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
  const auto claim = claimed_.find(AnsiToUtf8(claimedPath));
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
    if (claimed_.try_emplace(AnsiToUtf8(path), base, n).second) break;
  }
  return path;
}

}  // namespace gedan
