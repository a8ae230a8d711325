/*
 * Decides whether an answer is a web page rather than a file, from two separate checks: its
 * Content-Type, or its opening bytes once blanks and a byte-order mark are skipped.
 */
#include "engine/web_page.h"

#include "engine/ascii_fields.h"

namespace gedan::engine {
namespace {

// The same six characters isspace accepts in the C locale, whatever locale is set.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

bool DeclaresText(std::string_view contentType) {
  while (!contentType.empty() && IsBlank(contentType.front())) contentType.remove_prefix(1);
  return StartsWithNoCase(contentType, "text/");
}

bool StartsAsHtml(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  while (!bytes.empty() && IsBlank(bytes.front())) bytes.remove_prefix(1);
  if (StartsWithNoCase(bytes, "<html")) {
    // "<html>", "<html lang=...>", or a page cut right after the name.
    return bytes.size() == 5 || bytes[5] == '>' || IsBlank(bytes[5]);
  }
  if (!StartsWithNoCase(bytes, "<!doctype")) return false;
  // Nine is the length of "<!doctype"; blanks after it are skipped, so "<!DOCTYPE  html" also
  // counts.
  bytes.remove_prefix(9);
  while (!bytes.empty() && IsBlank(bytes.front())) bytes.remove_prefix(1);
  return StartsWithNoCase(bytes, "html");
}

}  // namespace gedan::engine
