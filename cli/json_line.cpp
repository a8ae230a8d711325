#include "cli/json_line.h"

#include <charconv>

#include "catalogue/song_table.h"
#include "cli/utf8.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, std::uint32_t codePoint) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(codePoint >> shift) & 0xF]);
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  std::size_t at = 0;
  while (at < utf8.size()) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(utf8, at, codePoint);
    // A length of 0 means the byte at `at` did not decode. Stepping one byte gives each bad byte
    // its own U+FFFD, and decoding picks up again at the next byte.
    if (length == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    switch (codePoint) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // DEL, the C1 controls and the two line separators are valid JSON, yet break some
        // line-oriented readers, and a terminal that shows the line takes a C1 control (U+009B
        // is CSI) for a command.
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 ||
            codePoint == 0x2029) {
          AppendUnicodeEscape(out, codePoint);
        } else {
          // Copies the character's own bytes from the input instead of encoding the code point
          // again.
          out.append(utf8, at, length);
        }
        break;
    }
    at += length;
  }
  return out + "\"";
}

void JsonLine::Key(std::string_view key) {
  // Until the first key, body_ holds only "{". A comma therefore goes only before the second and
  // later keys.
  if (body_.size() > 1) body_ += ",";
  body_ += JsonString(key);
  body_ += ":";
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view utf8Value) {
  Key(key);
  body_ += JsonString(utf8Value);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::AddNull(std::string_view key) {
  Key(key);
  body_ += "null";
  return *this;
}

JsonLine SongJson(const SongTable& table, int row) {
  JsonLine line;
  const std::string index = AnsiToUtf8(table.GetItemText(row, kColumnIndex));
  std::int64_t number = 0;
  // The index becomes a JSON number only when the whole text parses. "12" gives 12, while "12a" or
  // an empty cell stays a string.
  const auto [end, problem] = std::from_chars(index.data(), index.data() + index.size(), number);
  if (problem == std::errc() && end == index.data() + index.size() && !index.empty()) {
    line.Add("index", number);
  } else {
    line.Add("index", index);
  }
  line.Add("name", AnsiToUtf8(table.GetItemText(row, kColumnName)));
  line.Add("hash", AnsiToUtf8(table.GetItemText(row, kColumnHash)));
  return line;
}

}  // namespace gedan::cli
