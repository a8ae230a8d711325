/*
 * Names a playlist from its share page or its link. PlaylistName tries PageTitle first, then
 * LinkName, then a fixed word. PageTitle walks the title byte by byte and hands each "&" to
 * Reference, which decodes named and numeric references and reports how many bytes it used.
 * LinkName cuts out the last part of the link's path and decodes its percent escapes. No state is
 * kept between calls.
 */
#include "catalogue/playlist_name.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "text/encoding.h"
#include "text/primitives.h"

namespace gedan {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The UTF-8 form of a code point; nothing for one no text may hold.
std::string Utf8Of(std::uint32_t code) {
  std::string out;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The text a character reference at `at` (its "&") stands for, and its length; a "&" that starts
// no reference stands for itself. Every byte a reference is made of is ASCII, and no byte of a
// double-byte character is below 0x30, so the bytes can be read one by one.
Text Reference(TextView text, std::size_t at, std::size_t& length) {
  static constexpr struct {
    const char* name;
    const char* text;
  } kNamed[] = {{"amp;", "&"},   {"lt;", "<"},   {"gt;", ">"},
                {"quot;", "\""}, {"apos;", "'"}, {"nbsp;", " "}};
  const TextView rest = text.substr(at + 1);
  for (const auto& named : kNamed) {
    if (rest.starts_with(named.name)) {
      // The length counts the "&" too, so "&amp;" is 1 + 4 = 5 bytes.
      length = 1 + std::char_traits<char>::length(named.name);
      return named.text;
    }
  }
  if (rest.starts_with('#')) {
    const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
    std::size_t k = hex ? 2 : 1;
    std::uint32_t code = 0;
    const std::size_t first = k;
    // At most eight digits are read, so the code fits in 32 bits. A ninth digit ends the loop
    // before any ";" is seen, so the "&" stays a plain "&".
    while (k < rest.size() && k - first < 8) {
      const char c = rest[k];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      ++k;
    }
    // A reference needs at least one digit and a closing ";". For "&#65;" the rest is "#65;", k
    // stops at 3 on the ";", and the length is 3 + 2 = 5.
    if (k > first && k < rest.size() && rest[k] == ';') {
      length = k + 2;
      const std::string utf8 = Utf8Of(code);
      // A code point that no text may hold decodes to nothing, but its bytes are still consumed.
      return utf8.empty() ? Text() : Utf8ToAnsi(utf8);
    }
  }
  length = 1;
  return "&";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Text PageTitle(TextView page) {
  // FindText counts positions from 1, so a result below 1 means there is no "<title". The match
  // ignores case.
  const int open = FindText(page, "<title", 1, Case::kIgnore);
  if (open < 1) return {};
  // "<title>" or "<title lang=...>", not "<titles>".
  const std::size_t after = static_cast<std::size_t>(open - 1) + 6;
  if (after >= page.size() || (page[after] != '>' && !IsSpace(page[after]))) return {};
  const std::size_t start = page.find('>', after);
  if (start == TextView::npos) return {};
  const int close = FindText(page, "</title", static_cast<int>(start) + 2, Case::kIgnore);
  if (close < 1) return {};
  const TextView inner = page.substr(start + 1, static_cast<std::size_t>(close - 1) - start - 1);

  Text title;
  bool space = false;
  for (std::size_t i = 0; i < inner.size();) {
    Text piece;
    if (inner[i] == '&') {
      std::size_t length = 1;
      piece = Reference(inner, i, length);
      i += length;
    } else {
      piece = Text(1, inner[i]);
      ++i;
    }
    for (const char c : piece) {
      // White space only marks a space as owed, and only once the title holds something. Runs at
      // the ends therefore vanish, and "a \n b" gives "a b". White space that comes from a
      // reference counts too.
      if (IsSpace(c)) {
        space = !title.empty();
        continue;
      }
      if (space) title += ' ';
      space = false;
      title += c;
    }
  }
  return title;
}

Text LinkName(TextView shareLink) {
  TextView path = shareLink;
  // Only a link with "://" has a host to skip. If no "/" follows the host, the path is empty. Text
  // without a scheme is taken whole as the path.
  if (const std::size_t scheme = path.find("://"); scheme != TextView::npos) {
    path.remove_prefix(scheme + 3);
    const std::size_t slash = path.find('/');
    path = slash == TextView::npos ? TextView() : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  TextView last = path.substr(path.rfind('/') + 1);
  for (const TextView suffix : {TextView(".html"), TextView(".htm")}) {
    // The part must be longer than the suffix, so a last part of exactly ".html" keeps its name.
    // ".html" is tried before ".htm".
    if (last.size() > suffix.size() && last.ends_with(suffix)) {
      last.remove_suffix(suffix.size());
      break;
    }
  }
  std::string decoded;
  for (std::size_t i = 0; i < last.size(); ++i) {
    // An escape needs two hex digits after the "%". "abc%20d" gives "abc d", while "%zz" stays as
    // written.
    if (last[i] == '%' && i + 2 < last.size() && HexDigit(last[i + 1]) >= 0 &&
        HexDigit(last[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(last[i + 1]) * 16 + HexDigit(last[i + 2]));
      i += 2;
    } else {
      decoded += last[i];
    }
  }
  // A link is ASCII, its escapes UTF-8; a link pasted with raw characters is internal text.
  const bool escaped = last.find('%') != TextView::npos;
  Text name = escaped ? Utf8ToAnsi(decoded) : Text(decoded);
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  return TrimBoth(name);
}

Text PlaylistName(TextView page, TextView shareLink) {
  if (Text title = PageTitle(page); !title.empty()) return title;
  if (Text name = LinkName(shareLink); !name.empty()) return name;
  return "playlist";
}

}  // namespace gedan
