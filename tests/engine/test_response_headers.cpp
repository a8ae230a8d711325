// What the download engine reads from a server's header block. The engine writes a ranged answer
// at the offset its Content-Range names, so a range it accepts wrongly puts bytes in the wrong
// place of the file; these tables pin what is accepted and what is refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/response_headers.h"

namespace gedan::engine {
namespace {

constexpr std::int64_t kMax = INT64_MAX;

TEST(ParseContentRangeTest, AcceptsOnlyRangesInsideTheirTotal) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    bool ok;
    ContentRange expected;
  } cases[] = {
      {"bytes 0-9/10", true, {0, 9, 10}},
      {"bytes 10-19/20", true, {10, 19, 20}},
      {"BYTES 5-5/6", true, {5, 5, 6}},  // the unit in any case
      {"bytes 0-499/*", true, {0, 499, -1}},
      {"bytes 9223372036854775806-9223372036854775806/9223372036854775807",
       true,
       {kMax - 1, kMax - 1, kMax}},
      {"bytes 0-9223372036854775807/*", true, {0, kMax, -1}},
      {"bytes  0 - 9 / 10", true, {0, 9, 10}},  // blanks around the numbers
      {"bytes 0-9/\t10\t", true, {0, 9, 10}},
      // The form of a 416 answer names no range.
      {"bytes */1000", false, {}},
      {"bytes 0-9/", false, {}},
      {"bytes 0-9", false, {}},
      {"bytes 0-/10", false, {}},
      {"bytes -9/10", false, {}},
      {"bytes 0--9/10", false, {}},
      {"bytes 0-9/-10", false, {}},
      {"bytes +0-9/10", false, {}},
      {"bytes -0-9/10", false, {}},
      {"bytes 0-9/10/11", false, {}},
      {"bytes 0-9/10 trailing", false, {}},
      {"bytes 0-9/10\0"sv, false, {}},
      {"bytes 0x0-9/10", false, {}},
      {"bytes 1 0-9/20", false, {}},
      {"bytes 0-9/9223372036854775808", false, {}},  // beyond int64
      {"bytes 0-9223372036854775808/*", false, {}},
      {"bytes 99999999999999999999-1/2", false, {}},
      {"bytes 10-9/20", false, {}},  // first after last
      {"bytes 0-10/10", false, {}},  // last at the total
      {"bytes 5-20/10", false, {}},  // last beyond the total
      {"bytes 0-0/0", false, {}},
      {"bytes\t0-9/10", false, {}},
      {"bytes0-9/10", false, {}},
      {"items 0-9/10", false, {}},
      {"bytes ", false, {}},
      {"", false, {}},
      {"bytes 0-9/1\xA3\xB0", false, {}},  // a full-width digit is no digit
  };
  for (const auto& c : cases) {
    ContentRange range;
    const std::string shown(c.text);
    ASSERT_EQ(ParseContentRange(c.text, &range), c.ok) << shown;
    if (!c.ok) continue;
    EXPECT_EQ(range.first, c.expected.first) << shown;
    EXPECT_EQ(range.last, c.expected.last) << shown;
    EXPECT_EQ(range.total, c.expected.total) << shown;
  }
}

ResponseHeaders Read(const std::vector<std::string>& lines) {
  ResponseHeaders headers;
  for (const std::string& line : lines) ReadHeaderLine(line, &headers);
  return headers;
}

TEST(ReadHeaderLineTest, KeepsTheFieldsOfTheLastAnswerOnly) {
  const ResponseHeaders ranged =
      Read({"HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 0-9/10\r\n",
            "content-length: 10\r\n", "ETag: \"v1\"\r\n", "Last-Modified: Tue\r\n", "\r\n"});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.contentRange, "bytes 0-9/10");
  EXPECT_EQ(ranged.contentLength, 10);
  EXPECT_EQ(VersionOf(ranged), (FileVersion{"\"v1\"", "Tue"}));
  EXPECT_EQ(VersionOf(ranged).IfRange(), "\"v1\"");

  // A redirect's fields must not pass for the final answer's: a stale Content-Length or ETag
  // would size the file or resume it wrongly.
  const ResponseHeaders redirected =
      Read({"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Content-Length: 5\r\n", "ETag: old\r\n",
            "Content-Range: bytes 0-4/5\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
            "Last-Modified: Wed\r\n", "\r\n"});
  EXPECT_EQ(redirected.status, 200);
  EXPECT_EQ(redirected.contentLength, -1);
  EXPECT_EQ(redirected.contentRange, "");
  EXPECT_EQ(redirected.etag, "");
  EXPECT_EQ(VersionOf(redirected).IfRange(), "Wed");
}

// A weak ETag names no exact bytes: it is neither sent back nor compared.
TEST(ReadHeaderLineTest, VersionsAndCodingsAsTheServerMeansThem) {
  const ResponseHeaders weak = Read(
      {"HTTP/1.1 206 Partial Content\r\n", "ETag: W/\"v1\"\r\n", "Last-Modified: Tue\r\n", "\r\n"});
  EXPECT_EQ(VersionOf(weak), (FileVersion{"", "Tue"}));
  EXPECT_EQ(VersionOf(weak).IfRange(), "Tue");

  // Fields on several lines are one list: the last line alone would hide a coding.
  const ResponseHeaders coded =
      Read({"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: gzip\r\n", "Transfer-Encoding: chunked\r\n",
            "Content-Encoding: identity\r\n", "Content-Encoding: BR\r\n", "\r\n"});
  EXPECT_EQ(coded.transferEncoding, "gzip, chunked");
  EXPECT_EQ(ContentCodings(coded.transferEncoding), "gzip, chunked");
  EXPECT_EQ(ContentCodings(coded.contentEncoding), "br");
  EXPECT_EQ(ContentCodings(" identity , "), "");

  const struct {
    FileVersion first;
    FileVersion later;
    VersionMatch match;
  } cases[] = {
      {{"\"a\"", "Tue"}, {"\"a\"", "Wed"}, VersionMatch::kSame},  // the ETag decides
      {{"\"a\"", "Tue"}, {"\"b\"", "Tue"}, VersionMatch::kDifferent},
      {{"", "Tue"}, {"\"b\"", "Tue"}, VersionMatch::kSame},
      {{"", "Tue"}, {"", "Wed"}, VersionMatch::kDifferent},
      {{"\"a\"", ""}, {"", "Tue"}, VersionMatch::kUnknown},
      {{"\"a\"", ""}, {}, VersionMatch::kUnknown},
      {{}, {}, VersionMatch::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.first, c.later), c.match) << c.first.etag << c.first.lastModified;
  }
}

TEST(ReadHeaderLineTest, ReadsStatusAndContentLengthOnlyWhenTheyAreNumbers) {
  const struct {
    std::vector<std::string> lines;
    long status;
    std::int64_t length;
  } cases[] = {
      {{"HTTP/2 404\r\n"}, 404, -1},
      {{"http/1.0 200 OK\n"}, 200, -1},
      {{"HTTP/1.1\r\n"}, 0, -1},
      {{"HTTP/1.1 abc\r\n"}, 0, -1},
      {{"HTTP/1.1 200\r\n", "Content-Length: 42\r\n"}, 200, 42},
      {{"CONTENT-LENGTH:7"}, 0, 7},
      {{"Content-Length:  \t42 \r\n"}, 0, 42},
      {{"Content-Length: 9223372036854775807\r\n"}, 0, INT64_MAX},
      {{"Content-Length: 9223372036854775808\r\n"}, 0, -1},
      {{"Content-Length: -5\r\n"}, 0, -1},
      {{"Content-Length: -0\r\n"}, 0, -1},
      {{"Content-Length: +5\r\n"}, 0, -1},
      {{"Content-Length: 5, 5\r\n"}, 0, -1},
      {{"Content-Length:\r\n"}, 0, -1},
      {{"Content-Length: 5\r\n", "Content-Length: x\r\n"}, 0, -1},
      // Not the header it resembles.
      {{"Content-Length : 5\r\n"}, 0, -1},
      {{"X-Content-Length: 5\r\n"}, 0, -1},
      {{"Content-Length 5\r\n"}, 0, -1},
  };
  for (const auto& c : cases) {
    const ResponseHeaders headers = Read(c.lines);
    EXPECT_EQ(headers.status, c.status) << c.lines.back();
    EXPECT_EQ(headers.contentLength, c.length) << c.lines.back();
  }
}

}  // namespace
}  // namespace gedan::engine
