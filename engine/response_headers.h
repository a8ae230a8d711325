#pragma once

// What the engine reads from a response's header block: the status, the size and place of the
// body (Content-Length, Content-Range) and the validator that tells whether the file on the
// server is still the one a resumed task began with. Pure functions over header text, so that
// arbitrary server bytes can be checked without a connection.
//
//   ResponseHeaders headers;
//   for (line : header lines as curl delivers them) ReadHeaderLine(line, &headers);
//   ContentRange range;
//   if (headers.status == 206 && ParseContentRange(headers.contentRange, &range)) ...

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/part_control.h"

namespace gedan::engine {

// "Content-Range: bytes first-last/total"; both ends inclusive.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;  // -1 for "*", a size the server does not know
};

// True for "bytes first-last/total" (the unit in any case, blanks around the numbers allowed)
// with 0 <= first <= last, and last < total when the total is a number. "bytes */total" (the
// form of a 416 answer) and anything else is false; `range` is then undefined.
bool ParseContentRange(std::string_view text, ContentRange* range);

// The header block of the last response on a connection. A redirect or an interim answer brings
// a block of its own; each status line starts the record afresh, so only the final answer's
// fields remain.
struct ResponseHeaders {
  long status = 0;                  // 0 until a status line with a readable code arrived
  std::string contentRange;         // as sent, checked later by ParseContentRange
  std::int64_t contentLength = -1;  // -1 when absent or not a byte count
  std::string etag;
  std::string lastModified;
  std::string contentType;  // as sent, parameters included
  // As sent, several lines joined with ", " as one list; empty when absent. A body with either is
  // not the file's bytes as they are.
  std::string transferEncoding;
  std::string contentEncoding;
};

// The codings of a Content-Encoding list other than "identity", lower case, joined with ", ";
// empty when the body is the file's bytes as they are.
std::string ContentCodings(std::string_view contentEncoding);

// Takes one header line as curl hands it over (with or without its line end) into `headers`.
// Lines of no interest, and lines without a colon, leave it as it was.
void ReadHeaderLine(std::string_view line, ResponseHeaders* headers);

// The version of the file an answer carries (a weak ETag left out).
FileVersion VersionOf(const ResponseHeaders& headers);

}  // namespace gedan::engine
