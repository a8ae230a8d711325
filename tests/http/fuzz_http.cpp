// Hostile answers for the response stage: the input up to its first zero byte is the raw header
// block, the rest the body. Also feeds the header text to the URL splitter and both texts to the
// cookie merge. Must never crash, hang or leak, and what each gives must agree with its contract:
// URL parts a request can use, response outputs that are the answer's own pieces, and merged
// cookies by the merge rules.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "http/cookies.h"
#include "http/recording_transport.h"
#include "http/url_parts.h"
#include "http/web_access.h"
#include "text/primitives.h"

namespace {

using gedan::Text;
using gedan::TextArray;

constexpr std::size_t kMaxCookieText = 2048;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Contains(const TextArray& items, const Text& item) {
  for (const Text& candidate : items)
    if (candidate == item) return true;
  return false;
}

void CheckUrl(const Text& url) {
  gedan::UrlParts parts;
  if (!gedan::CrackUrl(url, &parts)) return;
  Check(parts.port >= 1 && parts.port <= 65535);
  Check(!parts.hostName.empty());
  Check(parts.path.empty() || parts.path.front() == '/');
  Check(parts.extraInfo.empty() || parts.extraInfo.front() == '?');
  Check(parts.ObjectName().front() == '/');
}

bool EndsDeleted(const Text& item) {
  return item.size() >= 8 && item.compare(item.size() - 8, 8, "=deleted") == 0;
}

// The merge rules of cookies.h, checked item by item. Items are cut at ";" byte by byte here, so
// only texts of single-byte characters are taken (a double-byte character may hide a ";").
void CheckMerge(Text request, Text response) {
  if (request.size() > kMaxCookieText || response.size() > kMaxCookieText) return;
  for (const Text* text : {&request, &response})
    for (char c : *text)
      if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return;

  const Text merged = gedan::MergeCookies(request, response);
  const TextArray requestItems = gedan::SplitText(request, ";");
  const TextArray responseItems = gedan::SplitText(response, ";");
  std::unordered_set<Text> responseNames;
  for (const Text& item : responseItems) responseNames.insert(gedan::CookieName(item));

  const TextArray out = gedan::SplitText(merged, "; ");
  std::unordered_set<Text> seen;
  std::unordered_set<Text> requestNamesTaken;
  bool requestPart = false;
  for (const Text& item : out) {
    Check(seen.insert(item).second);  // repeated identical items appear once
    Check(!EndsDeleted(item));
    if (Contains(responseItems, item)) {
      Check(!requestPart);  // the response's items come first
      continue;
    }
    // Otherwise a request item whose name the response did not set, the first of its name.
    requestPart = true;
    Check(Contains(requestItems, item));
    const Text name = gedan::CookieName(item);
    Check(responseNames.count(name) == 0);
    Check(requestNamesTaken.insert(name).second);
  }
  // Nothing is lost: every response item and the first request item of each name not set by
  // the response are there, unless deleted or empty (an empty item is no cookie; alone it joins
  // to the empty text).
  for (const Text& item : responseItems)
    if (!EndsDeleted(item) && !item.empty()) Check(seen.count(item) == 1);
  std::unordered_set<Text> requestNames;
  for (const Text& item : requestItems) {
    const Text name = gedan::CookieName(item);
    if (!requestNames.insert(name).second || responseNames.count(name) != 0) continue;
    if (!EndsDeleted(item) && !item.empty()) Check(seen.count(item) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t zero = input.find('\0');
  gedan::testing::RecordingTransport fake;
  fake.rawHeaders = Text(input.substr(0, zero));
  gedan::Bytes body;
  if (zero != std::string_view::npos) {
    std::string_view rest = input.substr(zero + 1);
    body.assign(rest.begin(), rest.end());
    fake.bodyPieces = {body};
  }
  CheckUrl(fake.rawHeaders);
  CheckMerge(Text(body.begin(), body.end()), fake.rawHeaders);

  const Text kUntouched = "\x01untouched";
  Text cookies, headers = kUntouched, location = kUntouched, status = kUntouched;
  gedan::Bytes bytes;
  bool complete = false;
  gedan::WebAccess({.url = "http://h/", .cookies = "a=0; z=9"},
                   {.returnedCookies = &cookies,
                    .returnedHeaders = &headers,
                    .location = &location,
                    .status = &status,
                    .responseBytes = &bytes,
                    .bodyComplete = &complete},
                   fake);
  if (headers == kUntouched) return 0;  // the answer was refused before its headers were read
  const std::string_view raw = headers;
  Check(headers == fake.rawHeaders);
  // The status is the status line's text after the protocol ("HTTP/1.1 ", "HTTP/2 "), when the
  // line ends.
  Check(status.find("\r\n") == Text::npos);
  const std::size_t lineEnd = raw.find("\r\n");
  const std::string_view line = raw.substr(0, lineEnd == std::string_view::npos ? 0 : lineEnd);
  const std::size_t blank = line.find(' ');
  if (blank != std::string_view::npos)
    Check(status == line.substr(blank + 1));
  else
    Check(status.empty());
  if (location != kUntouched) Check(raw.find(location) != std::string_view::npos);
  // A redirect is followed over the same script, whose body has been read by then.
  if (complete && location == kUntouched) Check(bytes == body);
  return 0;
}
