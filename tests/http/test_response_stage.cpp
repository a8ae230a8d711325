// The response stage over scripted responses: status text, cookies, Location, raw outputs and the
// charset re-decoding.

#include <string>

#include <gtest/gtest.h>

#include "http/recording_transport.h"
#include "http/response_stage.h"
#include "http/web_access.h"
#include "text/bytes.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using testing::RecordingTransport;

// GB18030 bytes of 你好, and the same characters in other encodings (from the encoding tables).
const Text kNiHao = "\xC4\xE3\xBA\xC3";
const std::string kNiHaoUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";
const std::string kNiHaoBig5 = "\xA7\x41\xA6\x6E";

Text Fetch(RecordingTransport& fake, const WebRequest& request, const WebOutputs& outputs = {}) {
  return WebAccess(request, outputs, fake);
}

TEST(ResponseStage, StatusTextIsTheStatusLineAfterItsProtocol) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", "200 OK"},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", "302 Found"},
      {"HTTP/1.0 404 Not Found\r\n\r\n", "404 Not Found"},
      {"HTTP/1.1 200 OK", ""},  // no line break at all
  };
  for (const auto& [headers, status] : cases) {
    RecordingTransport fake;
    fake.rawHeaders = headers;
    Text got = "old", raw;
    Fetch(fake, {.url = "http://h/"}, {.returnedHeaders = &raw, .status = &got});
    EXPECT_EQ(got, status) << headers;
    EXPECT_EQ(raw, headers);
  }
}

TEST(ResponseStage, CookiesCollectedAndMerged) {
  const Text twoCookies =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: c=3\r\nSet-Cookie: b=2\r\n\r\n";
  struct Case {
    const char* name;
    Text headers;
    Text requestCookies;
    bool merge;
    Text incoming;
    Text expected;
  };
  const Case cases[] = {
      {"exact spelling only, no merge", twoCookies, "", true, "", "a=1; b=2"},
      {"merge", twoCookies, "a=0; z=9", true, "", "a=1;  b=2;  z=9"},
      {"merge off", twoCookies, "a=0; z=9", false, "", "a=1; b=2"},
      {"deleted", "HTTP/1.1 200 OK\r\nSet-Cookie: z=deleted; path=/\r\n\r\n", "a=0; z=9", true, "",
       "a=0"},
      {"request only", "HTTP/1.1 200 OK\r\n\r\n", "a=0", true, "", "a=0"},
      {"none", "HTTP/1.1 200 OK\r\n\r\n", "", true, "", ""},
      {"piece without attributes", "HTTP/1.1 200 OK\r\nSet-Cookie:  tok \r\n\r\n", "", true, "",
       "tok"},
      {"appended to what the caller had", "HTTP/1.1 200 OK\r\nSet-Cookie: n=1\r\n\r\n", "", true,
       "old=0; ", "old=0; n=1"},
      // The last two characters go even when nothing was appended.
      {"caller's text cut", "HTTP/1.1 200 OK\r\n\r\n", "", true, "old=0", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport fake;
    fake.rawHeaders = c.headers;
    Text cookies = c.incoming;
    Fetch(fake, {.url = "http://h/", .cookies = c.requestCookies, .mergeCookies = c.merge},
          {.returnedCookies = &cookies});
    EXPECT_EQ(cookies, c.expected);
  }
}

TEST(ResponseStage, LocationIsTheLastLocationLineInAnyLetterCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.1 302 Found\r\nlocation: /next\r\n\r\n", "/next"},
      {"HTTP/1.1 302 Found\r\nLocation: /a\r\nLOCATION: /b?x=1\r\n\r\n", "/b?x=1"},
      {"HTTP/1.1 200 OK\r\nContent-Location: /c\r\n\r\n", "keep"},
  };
  for (const auto& [headers, expected] : cases) {
    RecordingTransport fake;
    fake.rawHeaders = headers;
    Text location = "keep";
    Fetch(fake, {.url = "http://h/"}, {.location = &location});
    EXPECT_EQ(location, expected) << headers;
  }
}

// Servers send header values in whatever encoding they like; a last byte of 0x80 or above must not
// join the line break after it.
TEST(ResponseStage, HeaderValueEndingInAHighByteLeavesTheNextLineAlone) {
  RecordingTransport fake;
  fake.rawHeaders =
      "HTTP/1.1 200 \xC4\r\n"
      "X-Title: caf\xE9\r\n"
      "Set-Cookie: a=1\r\n"
      "X-Name: \xC4\xE3\xBA\r\n"
      "Set-Cookie: b=2; path=/\r\n"
      "X-Last: \xFF\r\n"
      "Location: /next\r\n"
      "\r\n";
  Text status, cookies, location;
  Fetch(fake, {.url = "http://h/"},
        {.returnedCookies = &cookies, .location = &location, .status = &status});
  EXPECT_EQ(status, "200 \xC4");
  EXPECT_EQ(cookies, "a=1; b=2");
  EXPECT_EQ(location, "/next");
}

TEST(ResponseStage, ResultEndsAtAZeroByteWhileResponseBytesKeepsAll) {
  RecordingTransport fake;
  fake.bodyPieces = {ToBytes(std::string("ab\0cd", 5))};
  Bytes bytes;
  EXPECT_EQ(Fetch(fake, {.url = "http://h/"}, {.responseBytes = &bytes}), "ab");
  EXPECT_EQ(bytes, ToBytes(std::string("ab\0cd", 5)));
}

// Where the charset comes from: a byte-order mark first, then a meta tag in the first 1024 bytes,
// then the Content-Type header, else the bytes are internal text already.
TEST(ResponseStage, CharsetSourcesDecideTheResultText) {
  const std::string padding(1100, ' ');
  struct Case {
    const char* name;
    const char* contentType;  // the Content-Type header's value; nullptr: no such header
    std::string body;
    Text expected;
  };
  const Case cases[] = {
      {"neither", "text/html", kNiHao, kNiHao},
      {"no Content-Type at all", nullptr, kNiHao, kNiHao},
      // Byte 80 is code page 936's euro sign; it stays in the text, which reads it so.
      {"neither, with the euro byte", "text/html", "\x80" + kNiHao, "\x80" + kNiHao},
      {"header only", "text/html; charset=utf-8", kNiHaoUtf8, kNiHao},
      {"header only, quoted, in capitals", "TEXT/HTML;CHARSET=\"UTF-8\"", kNiHaoUtf8, kNiHao},
      {"header only, big5", "text/html; charset=big5", kNiHaoBig5, kNiHao},
      {"header only, gbk family kept", "text/html; charset=GB2312", "\x81\x40" + kNiHao,
       "\x81\x40" + kNiHao},
      {"header only, unknown charset", "text/html; charset=x-no-such-set", kNiHaoUtf8, kNiHaoUtf8},
      // A value with "/" would ask the converter for more than a charset (//IGNORE): not a name.
      {"header only, not a charset name", "text/html; charset=utf-8//IGNORE", kNiHaoUtf8,
       kNiHaoUtf8},
      {"header without a charset", "text/html; q=utf-8", kNiHaoUtf8, kNiHaoUtf8},
      {"meta only, quoted", "text/html", "<meta charset=\"utf-8\">" + kNiHaoUtf8,
       "<meta charset=\"utf-8\">" + kNiHao},
      {"meta only, big5 at the end of a content value", "text/html",
       "<meta http-equiv=Content-Type content=text/html;charset=big5>" + kNiHaoBig5,
       "<meta http-equiv=Content-Type content=text/html;charset=big5>" + kNiHao},
      // 丂 (81 40) exists in GBK but not in GB2312: the bytes pass through untouched.
      {"meta only, gb2312 family kept", "text/html", "<meta charset=gb2312>\x81\x40" + kNiHao,
       "<meta charset=gb2312>\x81\x40" + kNiHao},
      {"meta only, GBK in capitals", "text/html", "<META CHARSET=GBK>" + kNiHao,
       "<META CHARSET=GBK>" + kNiHao},
      {"meta only, unknown charset", "text/html", "<meta charset=x-no-such-set>" + kNiHaoUtf8,
       "<meta charset=x-no-such-set>" + kNiHaoUtf8},
      {"meta beyond the first 1024 bytes", "text/html",
       padding + "<meta charset=utf-8>" + kNiHaoUtf8,
       padding + "<meta charset=utf-8>" + kNiHaoUtf8},
      {"meta beyond the first 1024 bytes, header", "text/html; charset=utf-8",
       padding + "<meta charset=utf-8>" + kNiHaoUtf8, padding + "<meta charset=utf-8>" + kNiHao},
      {"both: the meta tag wins", "text/html; charset=utf-8", "<meta charset=gbk>" + kNiHao,
       "<meta charset=gbk>" + kNiHao},
      {"both: the meta tag wins over gbk", "text/html; charset=gbk",
       "<meta charset=utf-8>" + kNiHaoUtf8, "<meta charset=utf-8>" + kNiHao},
      // A byte-order mark decides whatever is declared, and is no part of the text.
      {"UTF-8 byte-order mark, no declaration", "text/html", "\xEF\xBB\xBF<p>" + kNiHaoUtf8,
       "<p>" + kNiHao},
      {"UTF-8 byte-order mark over a gbk meta", "text/html",
       "\xEF\xBB\xBF<meta charset=gbk>" + kNiHaoUtf8, "<meta charset=gbk>" + kNiHao},
      {"UTF-8 byte-order mark over a big5 header", "text/html; charset=big5",
       "\xEF\xBB\xBF" + kNiHaoUtf8, kNiHao},
      {"UTF-16LE byte-order mark", "text/html; charset=gbk",
       std::string("\xFF\xFE<\0p\0>\0\x60\x4F\x7D\x59", 12), "<p>" + kNiHao},
      {"UTF-16BE byte-order mark", "text/html", std::string("\xFE\xFF\0<\x4F\x60\x59\x7D", 8),
       "<" + kNiHao},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport fake;
    fake.rawHeaders = "HTTP/1.1 200 OK\r\n";
    if (c.contentType != nullptr)
      fake.rawHeaders += std::string("Content-Type: ") + c.contentType + "\r\n";
    fake.rawHeaders += "\r\n";
    fake.bodyPieces = {ToBytes(c.body)};
    EXPECT_EQ(Fetch(fake, {.url = "http://h/"}), c.expected);
  }
}

TEST(ResponseStage, HeaderCharsetIsTheLastContentTypeLinesParameter) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n", "utf-8"},
      {"HTTP/1.1 200 OK\r\ncontent-type:text/html;charset=big5;q=1\r\n\r\n", "big5"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset = \"gbk\" \r\n\r\n", "gbk"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=big5\r\n"
       "Content-Type: text/html\r\n\r\n",
       ""},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n\r\n",
       "utf-8"},
      {"HTTP/1.1 200 OK\r\nX-Content-Type: text/html; charset=utf-8\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=\"a b\"\r\n\r\n", ""},
  };
  for (const auto& [headers, charset] : cases)
    EXPECT_EQ(HeaderCharset(headers), charset) << headers;
}

// Every label of the GB2312 / GBK / GB18030 family is read as GBK: 丂 (81 40) exists only in GBK,
// and a strict GB2312 reading would lose it and shift what follows.
TEST(ResponseStage, EveryGbkFamilyLabelKeepsGbkOnlyCharacters) {
  const char* const labels[] = {"csGB2312",   "EUC-CN",          "x-euc-cn",    "euccn",
                                "CN-GB",      "GB2312",          "gb_2312",     "gb_2312-80",
                                "GB2312-80",  "gb2312-1980",     "iso-ir-58",   "chinese",
                                "CsGb231280", "csiso58gb231280", "x-gbk",       "GbK",
                                "cp936",      "MS936",           "windows-936", "GB18030"};
  for (const char* label : labels) {
    SCOPED_TRACE(label);
    const std::string page = std::string("<meta charset=\"") + label + "\">\x81\x40" + kNiHao;
    RecordingTransport fake;
    fake.bodyPieces = {ToBytes(page)};
    EXPECT_EQ(Fetch(fake, {.url = "http://h/"}), page);
  }
}

}  // namespace
}  // namespace gedan
