#include "cli/terminal_text.h"

#include <algorithm>
#include <cwchar>

#include <locale.h>

namespace gedan::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The well-formed UTF-8 character at `at`: its length and code point; length 0 when there is
// none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint) {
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
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

bool IsControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// wcwidth as a UTF-8 locale has it: under LANG=C the C library knows no width of any character
// beyond ASCII, yet the terminal shows them all the same.
int ColumnsOf(char32_t codePoint) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const locale_t previous = utf8 != locale_t{} ? ::uselocale(utf8) : locale_t{};
  const int width = ::wcwidth(static_cast<wchar_t>(codePoint));
  if (previous != locale_t{}) ::uselocale(previous);
  // A character the table does not know still takes a cell on the screen.
  return width < 0 ? 1 : width;
}

}  // namespace

std::string TerminalName(std::string_view utf8) {
  std::string clean;
  clean.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(utf8, at, codePoint);
    if (length == 0) {
      clean += kReplacement;
      ++at;
    } else if (IsControl(codePoint)) {
      clean += ' ';
      at += length;
    } else {
      clean.append(utf8, at, length);
      at += length;
    }
  }
  return clean;
}

int DisplayColumns(std::string_view utf8) {
  int columns = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(utf8, at, codePoint);
    columns += length == 0 ? 1 : ColumnsOf(codePoint);
    at += std::max<std::size_t>(length, 1);
  }
  return columns;
}

std::string CutToColumns(std::string_view utf8, int columns) {
  if (DisplayColumns(utf8) <= columns) return std::string(utf8);
  if (columns <= 0) return {};
  // Room for the ellipsis, which takes one column.
  const int room = columns - 1;
  int used = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    char32_t codePoint = 0;
    const std::size_t decoded = DecodeUtf8(utf8, at, codePoint);
    const std::size_t length = std::max<std::size_t>(decoded, 1);
    const int width = decoded == 0 ? 1 : ColumnsOf(codePoint);
    if (used + width > room) break;
    used += width;
    at += length;
  }
  return std::string(utf8.substr(0, at)) + std::string(kEllipsis);
}

std::string FitToColumns(std::string_view utf8, int columns) {
  std::string fitted = CutToColumns(utf8, columns);
  const int used = DisplayColumns(fitted);
  if (used < columns) fitted.append(static_cast<std::size_t>(columns - used), ' ');
  return fitted;
}

}  // namespace gedan::cli
