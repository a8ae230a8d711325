#pragma once

// Machine-readable output of the terminal front end: one JSON object a line, so that a script reads
// each line as it comes without scraping the human text.
//
//   JsonLine line;
//   line.Add("index", 3).Add("name", utf8Name).AddNull("error");
//   out << line.Text() << '\n';      // {"index":3,"name":"...","error":null}

#include <cstdint>
#include <string>
#include <string_view>

namespace gedan {
class SongTable;
}  // namespace gedan

namespace gedan::cli {

// `utf8` as a JSON string literal, quotes included: '"' and '\' escaped, control characters (C0,
// DEL, C1, U+2028, U+2029) as \uXXXX or their short forms, every other character as it is. Bytes
// that are not UTF-8 (a stray byte, an overlong form, a surrogate, a cut-off sequence) each become
// U+FFFD, so the line is always valid UTF-8.
std::string JsonString(std::string_view utf8);

class JsonLine {
 public:
  JsonLine& Add(std::string_view key, std::string_view utf8Value);
  JsonLine& Add(std::string_view key, const char* utf8Value) {
    return Add(key, std::string_view(utf8Value));
  }
  JsonLine& Add(std::string_view key, std::int64_t value);
  JsonLine& Add(std::string_view key, int value) { return Add(key, std::int64_t{value}); }
  JsonLine& AddNull(std::string_view key);
  // The object, without a line break.
  std::string Text() const { return body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_ = "{";
};

// A line that begins with the song's "index" (a number when the index column reads as one),
// "name" and "hash".
JsonLine SongJson(const SongTable& table, int row);

}  // namespace gedan::cli
