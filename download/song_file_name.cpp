#include "download/song_file_name.h"

#include <string>

#include "text/encoding.h"
#include "text/numbers.h"
#include "text/primitives.h"

namespace gedan {
namespace {

constexpr const char* kExtension = ".mp3";

// The longest prefix of `utf8` of at most `limit` bytes that ends on a character boundary.
std::string CutUtf8(const std::string& utf8, std::size_t limit) {
  if (utf8.size() <= limit) return utf8;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

}  // namespace

Text SanitizeFileName(TextView name, TextView replacement) {
  static constexpr const char* kRefused[] = {"/", "\\", "?", "*", ":", "\"", "<", ">", "|"};
  Text sanitized(name);
  for (const char* character : kRefused) sanitized = ReplaceText(sanitized, character, replacement);
  // A control character in a name comes from a page, and to a terminal that lists the folder it
  // is a command (set the title, clear the screen); no system's file names need one.
  for (int code = 0; code < 0x20; ++code)
    if (sanitized.find(static_cast<char>(code)) != Text::npos)
      sanitized = ReplaceText(sanitized, Text(1, static_cast<char>(code)), replacement);
  if (sanitized.find('\x7F') != Text::npos) sanitized = ReplaceText(sanitized, "\x7F", replacement);
  return sanitized;
}

Text PercentEncode(TextView text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text encoded;
  encoded.reserve(text.size() * 3);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7A) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

Text SongFilePath(TextView directory, TextView sanitizedName, std::size_t reservedSuffixBytes) {
  Text path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  const std::size_t extension = std::char_traits<char>::length(kExtension);
  const std::size_t room = kMaxFileNameBytes - extension - reservedSuffixBytes;
  const std::string utf8 = AnsiToUtf8(sanitizedName);
  if (utf8.size() <= room) {
    path.append(sanitizedName);
  } else {
    path += Utf8ToAnsi(CutUtf8(utf8, room));
  }
  return path + kExtension;
}

}  // namespace gedan
