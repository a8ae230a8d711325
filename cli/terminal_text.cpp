/*
 * Prepares text from outside for a terminal. TerminalName turns control characters into spaces and
 * malformed bytes into U+FFFD. DisplayColumns measures the width with a C.UTF-8 wcwidth, whatever
 * the process locale is. CutToColumns and FitToColumns build on that measure to cut with an
 * ellipsis or to pad. PrintLine and Say pass every line through TerminalName.
 */
#include "cli/terminal_text.h"

#include <algorithm>
#include <cwchar>
#include <ostream>

#include <locale.h>

#include "cli/utf8.h"

namespace gedan::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool IsControl(char32_t codePoint) {
  // The C1 range counts only as decoded code points: a lone byte from 0x80 to 0x9F never decodes
  // at all.
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// wcwidth as a UTF-8 locale has it: under LANG=C the C library knows no width of any character
// beyond ASCII, yet the terminal shows them all the same.
int ColumnsOf(char32_t codePoint) {
  // Made once on first use; when C.UTF-8 cannot be had, the value stays empty and wcwidth runs
  // under the thread's own locale.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // uselocale switches only the calling thread and returns the locale in force, which is restored
  // right after the call.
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
    // A byte that starts no well-formed character becomes one U+FFFD, and the scan moves on by one
    // byte; so a three-byte character cut to two bytes gives two replacements.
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
    // A malformed byte counts one column and moves on one byte, in step with TerminalName's one
    // replacement per byte.
    at += std::max<std::size_t>(length, 1);
  }
  return columns;
}

std::string CutToColumns(std::string_view utf8, int columns) {
  // Text that fits comes back unchanged with no ellipsis; otherwise zero or fewer columns give an
  // empty string.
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
    // For 7 columns: room 6, 周杰伦 uses 6, and the space would make 7, so the result is 周杰伦… in 7
    // columns.
    if (used + width > room) break;
    used += width;
    at += length;
  }
  return std::string(utf8.substr(0, at)) + std::string(kEllipsis);
}

std::string FitToColumns(std::string_view utf8, int columns) {
  std::string fitted = CutToColumns(utf8, columns);
  const int used = DisplayColumns(fitted);
  // A wide character that did not fit can leave the cut a column short: "周杰伦 - 晴天" at 6 columns
  // gives 周杰… plus one space.
  if (used < columns) fitted.append(static_cast<std::size_t>(columns - used), ' ');
  return fitted;
}

void PrintLine(std::ostream& out, std::string_view utf8) {
  out << TerminalName(utf8) << '\n';
}

void Say(std::ostream& out, std::string_view who, std::string_view utf8) {
  std::string line(who);
  line += ": ";
  line += utf8;
  PrintLine(out, line);
}

}  // namespace gedan::cli
