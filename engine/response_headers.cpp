/*
 * Fills a ResponseHeaders record one header line at a time. ParseContentRange, VersionOf and
 * ContentCodings are then applied to the strings stored there. No state is kept beyond the record
 * the caller passes in.
 */
#include "engine/response_headers.h"

#include "engine/ascii_fields.h"

namespace gedan::engine {
namespace {

// A field sent on several lines is one list, as if its values stood on one line.
void AppendListValue(std::string_view value, std::string* list) {
  if (!list->empty()) *list += ", ";
  *list += value;
}

}  // namespace

bool ParseContentRange(std::string_view text, ContentRange* range) {
  if (!StartsWithNoCase(text, "bytes ")) return false;
  text.remove_prefix(6);
  auto dash = text.find('-');
  auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return false;
  }
  if (!ParseByteCount(text.substr(0, dash), &range->first) ||
      !ParseByteCount(text.substr(dash + 1, slash - dash - 1), &range->last) ||
      range->last < range->first) {
    return false;
  }
  std::string_view total = text.substr(slash + 1);
  if (total == "*") {
    range->total = -1;
    return true;
  }
  // The total must exceed the last byte: "bytes 0-9/10" passes and "bytes 0-9/9" fails.
  return ParseByteCount(total, &range->total) && range->total > range->last;
}

void ReadHeaderLine(std::string_view line, ResponseHeaders* headers) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsWithNoCase(line, "http/")) {
    *headers = ResponseHeaders{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // The code is the three characters after the first space, so "HTTP/1.1 206 Partial" gives
      // 206. A code that does not parse leaves status at 0.
      std::string_view code = line.substr(space + 1, 3);
      std::int64_t value = 0;
      if (ParseByteCount(code, &value)) headers->status = static_cast<long>(value);
    }
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  auto is = [name](std::string_view wanted) {
    // Equal lengths plus a case-blind prefix test make a case-blind equality: "ETag" matches
    // "etag", but "etag-x" does not.
    return name.size() == wanted.size() && StartsWithNoCase(name, wanted);
  };
  if (is("content-range")) {
    headers->contentRange = value;
  } else if (is("content-length")) {
    // A later field of the same name overwrites the earlier one, and an unreadable length becomes
    // -1. The two coding fields accumulate instead.
    if (!ParseByteCount(value, &headers->contentLength)) headers->contentLength = -1;
  } else if (is("etag")) {
    headers->etag = value;
  } else if (is("last-modified")) {
    headers->lastModified = value;
  } else if (is("content-type")) {
    headers->contentType = value;
  } else if (is("transfer-encoding")) {
    AppendListValue(value, &headers->transferEncoding);
  } else if (is("content-encoding")) {
    AppendListValue(value, &headers->contentEncoding);
  }
}

FileVersion VersionOf(const ResponseHeaders& headers) {
  FileVersion version;
  if (!StartsWithNoCase(headers.etag, "w/")) version.etag = headers.etag;
  version.lastModified = headers.lastModified;
  return version;
}

std::string ContentCodings(std::string_view contentEncoding) {
  std::string codings;
  while (!contentEncoding.empty()) {
    const std::size_t comma = contentEncoding.find(',');
    std::string_view coding = contentEncoding.substr(0, comma);
    contentEncoding.remove_prefix(comma == std::string_view::npos ? contentEncoding.size()
                                                                  : comma + 1);
    while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
      coding.remove_prefix(1);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
      coding.remove_suffix(1);
    // For example, " GZip , identity,br" yields "gzip, br", and the empty items left by doubled
    // commas are skipped.
    if (coding.empty() || (coding.size() == 8 && StartsWithNoCase(coding, "identity"))) continue;
    if (!codings.empty()) codings += ", ";
    for (char c : coding) codings += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return codings;
}

}  // namespace gedan::engine
