/*
 * Reads the engine's ASCII fields: a prefix test that folds only the text's capitals, and a strict
 * parse of a non-negative decimal count.
 */
#include "engine/ascii_fields.h"

#include <charconv>
#include <system_error>

namespace gedan::engine {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    // Only `text` is folded, so a prefix holding a capital letter never matches.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

bool ParseByteCount(std::string_view text, std::int64_t* value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes a minus sign, and "-0" would pass the check below.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // Requiring `end` at the text's end rejects "12x", whose leading 12 from_chars alone would
  // accept.
  return error == std::errc() && end == text.data() + text.size() && *value >= 0;
}

}  // namespace gedan::engine
