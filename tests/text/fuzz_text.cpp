// Feeds arbitrary bytes to the scanning operations and the conversions and checks what they give
// back against the input: found texts stand where reported, split pieces join up to the input,
// converted texts convert back to themselves.
//
// Input: two texts separated by the first zero byte (the text, then the sought text or separator).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "text/markers.h"
#include "text/numbers.h"
#include "text/primitives.h"

namespace {

using gedan::Text;

constexpr std::size_t kMaxInput = 4096;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckFind(const Text& text, const Text& sought, int start, gedan::Case letterCase) {
  const int p = gedan::FindText(text, sought, start, letterCase);
  if (p == gedan::kNotFound) return;
  // The empty text is found at 1 wherever the search starts, as long as a byte is left there.
  if (sought.empty()) return Check(p == 1);
  Check(p >= 1 && p >= start);
  Check(static_cast<std::size_t>(p - 1) + sought.size() <= text.size());
  if (letterCase == gedan::Case::kSensitive)
    Check(text.compare(static_cast<std::size_t>(p - 1), sought.size(), sought) == 0);
}

void CheckSplit(const Text& text, const Text& separator) {
  const gedan::TextArray pieces = gedan::SplitText(text, separator);
  if (text.empty()) return Check(pieces.empty());
  if (separator.empty()) return Check(pieces.size() == 1 && pieces[0] == text);
  Text joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  Check(joined == text || joined + separator == text);
}

void CheckConversions(const Text& text) {
  // One conversion turns broken bytes into U+FFFD; from then on the text is stable.
  const std::u16string wide = gedan::AnsiToUtf16String(text);
  const Text normal = gedan::Utf16StringToAnsi(wide);
  Check(gedan::AnsiToUtf16String(normal) == wide || wide.find(u'\0') != std::u16string::npos);
  // A U+FEFF at the start reads as a byte-order mark when it comes back from UTF-8.
  const std::string_view bom = "\x84\x31\x95\x33";
  const Text unmarked = normal.starts_with(bom) ? normal.substr(bom.size()) : normal;
  Check(gedan::Utf8ToAnsi(gedan::AnsiToUtf8(normal)) == unmarked);
  // A reader of well-formed UTF-8 only gets it, whatever the text holds: what the window shows.
  Check(gedan::AnsiToWellFormedUtf8(text) == gedan::AnsiToUtf8(normal) ||
        wide.find(u'\0') != std::u16string::npos);
  const gedan::Bytes unicode = gedan::AnsiToUnicode(normal);
  Check(gedan::UnicodeToAnsi(unicode) == normal);
  Check(gedan::Utf8ToAnsi(text).find('\0') == Text::npos);
  // The mapped conversion gives the same units, each with the offset of a character's first byte.
  std::vector<std::size_t> offsets;
  Check(gedan::AnsiToUtf16StringMapped(text, &offsets) == wide);
  Check(offsets.size() == wide.size() + 1 && offsets.back() == text.size());
  for (std::size_t i = 1; i < offsets.size(); ++i) Check(offsets[i - 1] <= offsets[i]);
}

// Every byte of UTF-8, broken or not, survives the way through internal text.
void CheckUtf8RoundTrip(std::string_view bytes) {
  const Text internal = gedan::Utf8ToAnsi(bytes);
  const std::string back = gedan::AnsiToUtf8(internal);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  Check(back == bytes.substr(0, bytes.find('\0')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const Text text(input.substr(0, zero));
  Text other;
  if (zero != std::string_view::npos) {
    other = Text(input.substr(zero + 1));
    if (other.find('\0') != Text::npos) other.resize(other.find('\0'));
  }

  for (int start : {-1, 1, 2, 3, static_cast<int>(text.size())}) {
    CheckFind(text, other, start, gedan::Case::kSensitive);
    CheckFind(text, other, start, gedan::Case::kIgnore);
  }
  CheckSplit(text, other);

  Check(gedan::ReplaceText(text, other, other) == text);
  const Text trimmed = gedan::TrimBoth(text);
  Check(text.find(trimmed) != Text::npos);
  Check(gedan::CompareText(text, text, gedan::Case::kIgnore) == 0);
  (void)gedan::TextBetween(text, other, other);
  (void)gedan::ToInteger(text);

  CheckConversions(text);
  CheckUtf8RoundTrip(input);
  (void)gedan::DecodeCharset(gedan::Bytes(text.begin(), text.end()), other.substr(0, 24));
  return 0;
}
