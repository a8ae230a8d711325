// WebAccess over libcurl against a loopback HTTP server: what goes on the wire and what comes back.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/cancel_token.h"
#include "http/connection_reuse.h"
#include "http/curl_transport.h"
#include "http/recording_transport.h"
#include "http/transfer_failure.h"
#include "http/web_access.h"
#include "support/loopback_server.h"
#include "support/one_answer_server.h"
#include "text/bytes.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using testing::CannedResponse;
using testing::LoopbackServer;
using testing::OneAnswerServer;
using testing::RecordingTransport;

// Drives WebAccess through its default libcurl-backed transport against real servers on the
// loopback address, and checks both what each server records and what WebAccess hands back through
// its result text, status, headers, cookies, location, bytes and completeness flag. LoopbackServer
// answers per path with a canned response or a handler and records every request and connection.
// OneAnswerServer sends one raw answer, optionally in timed pieces, for framings that a
// well-formed server would not produce. Some tests wrap CurlTransport in RecordingTransport to
// count failed reads or to force a later step to fail. Expected failure texts are written in UTF-8
// and passed through Utf8ToAnsi before comparison.
const Text kNiHao = "\xC4\xE3\xBA\xC3";  // GB18030 你好
// The same two characters in UTF-8. A page that declares utf-8 and is served with these bytes is
// expected to come back as kNiHao.
const std::string kNiHaoUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";

class WebAccessLoopback : public ::testing::Test {
 protected:
  LoopbackServer server;
  // Starts as "unset", so a test can tell whether WebAccess wrote the status at all.
  Text status = "unset";
};

TEST_F(WebAccessLoopback, GetSendsTheDefaultHeadersAndNothingOfLibcurlsOwn) {
  server.Serve("/page", {.body = "hello"});
  Text headers;
  // The query stays part of the URL and reaches the server as the request's query, "x=1".
  EXPECT_EQ(
      WebAccess({.url = server.Url("/page?x=1")}, {.returnedHeaders = &headers, .status = &status}),
      "hello");
  EXPECT_EQ(status, "200 OK");
  // The returned headers keep the raw status line and end with the blank line that closes the
  // block.
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
  EXPECT_TRUE(headers.ends_with("\r\n\r\n")) << headers;

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.query, "x=1");
  EXPECT_EQ(r.Header("User-Agent"),
            "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
  // A count of exactly one shows that no Accept line of libcurl's own was added beside the
  // default.
  EXPECT_EQ(r.headers.count("Accept"), 1u);
  EXPECT_EQ(r.Header("Accept"), "text/html, application/xhtml+xml, */*");
  EXPECT_EQ(r.Header("Accept-Encoding"), "gbk, GB2312");
  EXPECT_EQ(r.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  // A GET with no cookies and no body carries neither a Cookie line nor a Content-Type line.
  EXPECT_EQ(r.headers.count("Cookie"), 0u);
  EXPECT_EQ(r.headers.count("Content-Type"), 0u);
}

// Within a reuse scope the requests of a thread share one connection, also under a cancel token
// (a run's workers have one); a connection the server closes is replaced; outside a scope each
// request has a connection of its own.
TEST_F(WebAccessLoopback, RequestsShareAConnectionWithinAReuseScope) {
  server.Serve("/a", {.body = "a"});
  server.Serve("/closing", {.headers = {{"Connection", "close"}}, .body = "c"});
  const auto fetch = [this](const char* path) { return WebAccess({.url = server.Url(path)}, {}); };
  EXPECT_EQ(fetch("/a"), "a");
  EXPECT_EQ(fetch("/a"), "a");
  // Outside a reuse scope, each of the two fetches opens its own connection.
  EXPECT_EQ(server.ConnectionCount(), 2u);
  {
    ConnectionReuseScope reuse;
    CancelToken token;
    CancelScope cancel(&token);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fetch("/a"), "a");
    // Three requests inside the scope add only one connection, so the count goes from 2 to 3.
    EXPECT_EQ(server.ConnectionCount(), 3u);
    EXPECT_EQ(fetch("/closing"), "c");
    // The closing response still arrives on the shared connection, so the count stays at 3.
    EXPECT_EQ(server.ConnectionCount(), 3u);
    EXPECT_EQ(fetch("/a"), "a");
    // The server closed that connection after answering, so this fetch opens the fourth.
    EXPECT_EQ(server.ConnectionCount(), 4u);
  }
  EXPECT_EQ(fetch("/a"), "a");
  // Once the scope has ended, a request again opens a connection of its own: the fifth.
  EXPECT_EQ(server.ConnectionCount(), 5u);
}

TEST_F(WebAccessLoopback, CallerLinesReplaceDefaultsAndCookiesGoInTheCookieLine) {
  server.Serve("/page", {.body = "ok"});
  WebAccess({.url = server.Url("/page"),
             .cookies = "a=0; z=9",
             .headers = "Accept: text/plain\r\nReferer: http://r.example/"});
  const auto r = server.Requests().at(0);
  // The caller's Accept line takes the place of the default; it is not sent alongside it.
  EXPECT_EQ(r.headers.count("Accept"), 1u);
  EXPECT_EQ(r.Header("Accept"), "text/plain");
  EXPECT_EQ(r.Header("Referer"), "http://r.example/");
  // The cookies field is sent as the Cookie line exactly as the caller wrote it.
  EXPECT_EQ(r.Header("Cookie"), "a=0; z=9");
}

TEST_F(WebAccessLoopback, PostPutAndHeadCarryTheirBodies) {
  server.Serve("/form", {.body = "posted"});
  EXPECT_EQ(
      WebAccess({.url = server.Url("/form"), .method = WebRequest::kPost, .postData = "a=1&b=2"}),
      "posted");
  // A POST with no postData still declares an empty body, which shows up as Content-Length 0.
  WebAccess({.url = server.Url("/form"), .method = WebRequest::kPost});
  WebAccess({.url = server.Url("/form"), .method = WebRequest::kPut, .postData = "put body"});
  EXPECT_EQ(
      WebAccess({.url = server.Url("/form"), .method = WebRequest::kHead}, {.status = &status}),
      "");
  EXPECT_EQ(status, "200 OK");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "a=1&b=2");
  // Only a POST gets the form content type by default; the PUT checked below gets none.
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("Expect"), "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].Header("Content-Length"), "0");
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(requests[2].body, "put body");
  EXPECT_EQ(requests[2].headers.count("Content-Type"), 0u);
  EXPECT_EQ(requests[3].method, "HEAD");
}

TEST_F(WebAccessLoopback, RedirectsAreFollowedUnlessNoRedirect) {
  server.Serve("/page", {.body = "target"});
  server.Serve("/old", {.status = 302, .headers = {{"Location", "/page"}}, .body = "moved"});
  Text location = "keep";
  EXPECT_EQ(WebAccess({.url = server.Url("/old")}, {.location = &location, .status = &status}),
            "target");
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(location, "keep");  // the final response has none
  // Two requests: the one to /old and the followed one to /page.
  EXPECT_EQ(server.Requests().size(), 2u);

  // With noRedirect set, the 302 itself is the answer. Its body, status text and Location are
  // handed back, and only one more request reaches the server.
  EXPECT_EQ(WebAccess({.url = server.Url("/old"), .noRedirect = true},
                      {.location = &location, .status = &status}),
            "moved");
  EXPECT_EQ(status, "302 Found");
  EXPECT_EQ(location, "/page");
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(WebAccessLoopback, RedirectsChangeMethodAndBodyByTheirStatus) {
  struct Case {
    int method;
    const char* postData;
    int redirect;
    const char* method2;  // of the request that follows
    const char* body2;
  };
  // Expected rules: 301 and 302 turn a POST into a body-less GET but keep PUT and DELETE; 303
  // turns every method except HEAD into a GET with no body; 307 and 308 keep both the method and
  // the body.
  const Case cases[] = {
      {WebRequest::kPut, "p=1", 301, "PUT", "p=1"},   {WebRequest::kPut, "p=1", 302, "PUT", "p=1"},
      {WebRequest::kDelete, "", 301, "DELETE", ""},   {WebRequest::kPost, "a=1", 301, "GET", ""},
      {WebRequest::kPost, "a=1", 302, "GET", ""},     {WebRequest::kPost, "a=1", 303, "GET", ""},
      {WebRequest::kPut, "p=1", 303, "GET", ""},      {WebRequest::kDelete, "", 303, "GET", ""},
      {WebRequest::kOptions, "", 303, "GET", ""},     {WebRequest::kHead, "", 303, "HEAD", ""},
      {WebRequest::kPost, "a=1", 307, "POST", "a=1"}, {WebRequest::kPut, "p=1", 308, "PUT", "p=1"},
      {WebRequest::kDelete, "", 307, "DELETE", ""},
  };
  server.Serve("/target", {.body = "arrived"});
  // One redirecting path for each status code, all of them pointing at /target.
  for (int code : {301, 302, 303, 307, 308})
    server.Serve("/r" + std::to_string(code),
                 {.status = code, .headers = {{"Location", "/target"}}});
  // Counts the requests seen so far. Each case must add exactly two: the redirect and the request
  // that follows it.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " after " + std::to_string(c.redirect));
    WebAccess({.url = server.Url("/r" + std::to_string(c.redirect)),
               .method = c.method,
               .postData = c.postData},
              {.status = &status});
    EXPECT_EQ(status, "200 OK");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), seen + 2);
    seen = requests.size();
    const auto& followed = requests.back();
    EXPECT_EQ(followed.path, "/target");
    EXPECT_EQ(followed.method, c.method2);
    EXPECT_EQ(followed.body, c.body2);
    // A kept body must come with a matching length, so "p=1" gives "3". A dropped body must leave
    // no length line and no type line.
    if (*c.body2 != '\0') {
      EXPECT_EQ(followed.Header("Content-Length"), std::to_string(std::strlen(c.body2)));
    } else {
      EXPECT_EQ(followed.headers.count("Content-Length"), 0u);
      EXPECT_EQ(followed.headers.count("Content-Type"), 0u);
    }
  }
}

TEST_F(WebAccessLoopback, CredentialsStayWithTheFirstOrigin) {
  LoopbackServer other;
  other.Serve("/x", {.body = "elsewhere"});
  server.Serve("/same", {.body = "here"});
  // The other server listens on a different port, so this Location leads to another origin.
  server.Serve("/away", {.status = 302, .headers = {{"Location", other.Url("/x")}}});
  server.Serve("/stay", {.status = 302, .headers = {{"Location", "/same"}}});
  const WebRequest stay = {
      .url = server.Url("/stay"), .cookies = "c=1", .userName = "u", .password = "pw"};
  EXPECT_EQ(WebAccess(stay), "here");
  WebRequest away = stay;
  away.url = server.Url("/away");
  EXPECT_EQ(WebAccess(away), "elsewhere");

  // Index 0 is the request to /stay, and index 1 is the followed request to /same on the same
  // origin, which keeps the credentials and the cookie.
  const auto here = server.Requests().at(1);
  EXPECT_EQ(here.Header("Authorization"), "Basic dTpwdw==");  // u:pw
  EXPECT_EQ(here.Header("Cookie"), "c=1");
  // The other server's only request carries neither the credentials nor the cookie.
  const auto there = other.Requests().at(0);
  EXPECT_EQ(there.headers.count("Authorization"), 0u);
  EXPECT_EQ(there.headers.count("Cookie"), 0u);
}

TEST_F(WebAccessLoopback, EndlessRedirectsStopAfterTenAsAMissingResponse) {
  server.Serve("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
  EXPECT_EQ(WebAccess({.url = server.Url("/loop")}, {.status = &status}), "");
  EXPECT_EQ(status, Utf8ToAnsi("712 服务器未响应!"));
  // The first request plus ten followed redirects make 11. The eleventh redirect is not followed,
  // and the result is empty with the 712 text.
  EXPECT_EQ(server.Requests().size(), 11u);
}

TEST_F(WebAccessLoopback, RedirectToAnUnreachableTargetIsAMissingResponse) {
  Text deadUrl;
  {
    // The server is destroyed when this block ends, so deadUrl names a port on which nothing
    // listens.
    LoopbackServer gone;
    deadUrl = gone.Url("/x");
  }
  server.Serve("/old", {.status = 302, .headers = {{"Location", deadUrl}}, .body = "moved"});
  Text headers = "keep", location = "keep";
  // The timeout bounds the attempt to reach the dead target.
  EXPECT_EQ(WebAccess({.url = server.Url("/old"), .timeoutSeconds = 2},
                      {.returnedHeaders = &headers, .location = &location, .status = &status}),
            "");
  // The redirect was passed over: its headers are not the answer.
  EXPECT_EQ(status, Utf8ToAnsi("712 服务器未响应!"));
  // Neither the headers nor the location of the redirect are written out; the caller's values
  // stay.
  EXPECT_EQ(headers, "keep");
  EXPECT_EQ(location, "keep");

  // So is one to a scheme that is not followed.
  server.Serve("/ftp", {.status = 302, .headers = {{"Location", "ftp://127.0.0.1/x"}}});
  EXPECT_EQ(WebAccess({.url = server.Url("/ftp")}, {.status = &status}), "");
  EXPECT_EQ(status, Utf8ToAnsi("712 服务器未响应!"));
}

// The cause a failed request leaves behind explains that request only: one that fails before
// any transfer (an address that cannot be parsed) is not told the earlier cause.
TEST_F(WebAccessLoopback, AFailureIsNotExplainedByTheCauseOfAnEarlierOne) {
  Text deadUrl;
  {
    LoopbackServer gone;
    deadUrl = gone.Url("/x");
  }
  EXPECT_EQ(WebAccess({.url = deadUrl, .timeoutSeconds = 2}, {.status = &status}), "");
  // The refused connection leaves kRefused as the recorded cause.
  EXPECT_EQ(LastTransferFailure().cause, FailureCause::kRefused);
  // An unparseable address fails with 701 before any transfer. The recorded cause is reset to
  // kNone rather than left at kRefused.
  EXPECT_EQ(WebAccess({.url = "no address at all"}, {.status = &status}), "");
  EXPECT_EQ(status, Utf8ToAnsi("701 解析URL地址失败!"));
  EXPECT_EQ(LastTransferFailure().cause, FailureCause::kNone);
}

TEST_F(WebAccessLoopback, HeaderLinesEndedByALoneLineFeedAreHandedOutWithCrLf) {
  // Every line, including the blank one that ends the block, is terminated by a bare line feed.
  OneAnswerServer sloppy(
      "HTTP/1.1 302 Found\nSet-Cookie: a=1; path=/\nLocation: /next\nContent-Length: 2\n\nok");
  Text headers, cookies, location;
  EXPECT_EQ(WebAccess({.url = sloppy.Url("/"), .noRedirect = true}, {.returnedCookies = &cookies,
                                                                     .returnedHeaders = &headers,
                                                                     .location = &location,
                                                                     .status = &status}),
            "ok");
  // Each bare line feed is handed out as CRLF, and the block ends with CRLF CRLF.
  EXPECT_EQ(headers,
            "HTTP/1.1 302 Found\r\nSet-Cookie: a=1; path=/\r\nLocation: /next\r\n"
            "Content-Length: 2\r\n\r\n");
  EXPECT_EQ(status, "302 Found");
  // Only the name=value part of a Set-Cookie line is returned; attributes such as path are
  // dropped.
  EXPECT_EQ(cookies, "a=1");
  EXPECT_EQ(location, "/next");
}

TEST_F(WebAccessLoopback, SetCookieLinesAreCollectedAndMerged) {
  server.Serve(
      "/c",
      {.headers = {{"Set-Cookie", "a=1; path=/"}, {"set-cookie", "c=3"}, {"Set-Cookie", "b=2"}}});
  server.Serve("/gone", {.headers = {{"Set-Cookie", "z=deleted; path=/"}}});
  Text cookies;
  WebAccess({.url = server.Url("/c")}, {.returnedCookies = &cookies});
  EXPECT_EQ(cookies, "a=1; b=2");
  cookies.clear();
  WebAccess({.url = server.Url("/c"), .cookies = "a=0; z=9"}, {.returnedCookies = &cookies});
  // By default the response's cookies are merged into the caller's: a=1 replaces a=0, b=2 is added
  // and z=9 is kept. The merged text has two spaces after each semicolon.
  EXPECT_EQ(cookies, "a=1;  b=2;  z=9");
  cookies.clear();
  WebAccess({.url = server.Url("/c"), .cookies = "a=0; z=9", .mergeCookies = false},
            {.returnedCookies = &cookies});
  // With mergeCookies off, only the response's own cookies are returned.
  EXPECT_EQ(cookies, "a=1; b=2");
  cookies.clear();
  WebAccess({.url = server.Url("/gone"), .cookies = "a=0; z=9"}, {.returnedCookies = &cookies});
  // A cookie whose value is "deleted" removes z from the caller's cookies, leaving only a=0.
  EXPECT_EQ(cookies, "a=0");
}

TEST_F(WebAccessLoopback, PagesAreDecodedInTheCharsetTheyDeclare) {
  const std::string head = "<html><head><meta charset=\"utf-8\"></head>";
  // The charset declaration begins after 1100 spaces, too late to be honoured, so this body comes
  // back undecoded.
  const std::string late = std::string(1100, ' ') + "<meta charset=\"utf-8\">";
  server.Serve("/utf8", {.body = head + kNiHaoUtf8});
  server.Serve("/late", {.body = late + kNiHaoUtf8});
  // A page that declares gbk is returned byte for byte, including the two bytes before kNiHao.
  server.Serve("/gbk", {.body = "<meta content=\"text/html; charset=gbk\">\x81\x40" + kNiHao});
  EXPECT_EQ(WebAccess({.url = server.Url("/utf8")}), head + kNiHao);
  EXPECT_EQ(WebAccess({.url = server.Url("/late")}), late + kNiHaoUtf8);
  EXPECT_EQ(WebAccess({.url = server.Url("/gbk")}),
            "<meta content=\"text/html; charset=gbk\">\x81\x40" + kNiHao);
}

TEST_F(WebAccessLoopback, ZeroByteEndsTheTextButNotTheBytes) {
  const std::string body("ab\0cd", 5);
  server.Serve("/zero", {.body = body, .contentType = "application/octet-stream"});
  Bytes bytes;
  // The text ends at the first zero byte, giving "ab", while the bytes keep all five.
  EXPECT_EQ(WebAccess({.url = server.Url("/zero")}, {.responseBytes = &bytes}), "ab");
  EXPECT_EQ(bytes, ToBytes(body));
}

TEST_F(WebAccessLoopback, BasicCredentialsReachTheServer) {
  // Answers 401 with a challenge unless the exact Basic value for u:pw arrives.
  server.Handle("/private", [](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") == "Basic dTpwdw==") {  // u:pw
      response.set_content("secret", "text/plain");
    } else {
      response.status = 401;
      response.set_header("WWW-Authenticate", "Basic realm=\"gedan\"");
    }
  });
  EXPECT_EQ(WebAccess({.url = server.Url("/private"), .userName = "u", .password = "pw"},
                      {.status = &status}),
            "secret");
  EXPECT_EQ(status, "200 OK");
  // A user name without a password sends no credentials, so the 401 comes back as empty text
  // together with its status.
  EXPECT_EQ(WebAccess({.url = server.Url("/private"), .userName = "u"}, {.status = &status}), "");
  EXPECT_EQ(status, "401 Unauthorized");
}

TEST_F(WebAccessLoopback, PlainRequestsGoThroughTheNamedProxyWithItsCredentials) {
  server.Serve("/", {.body = "via proxy"});
  // The loopback server is named as the proxy. A request for the .invalid host therefore reaches
  // it, with that host in the Host line.
  std::string proxy = "127.0.0.1:" + std::to_string(server.port());
  WebAccess({.url = "http://gedan.invalid/x?y=1",
             .proxy = proxy,
             .proxyUser = "pu",
             .proxyPassword = "pp"});
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Host"), "gedan.invalid");
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic cHU6cHA=");  // pu:pp
}

TEST_F(WebAccessLoopback, NamedProxyIsUsedWhateverTheEnvironmentExempts) {
  std::string proxy = "127.0.0.1:" + std::to_string(server.port());
  ::setenv("no_proxy", "*", 1);
  WebAccess({.url = "http://gedan.invalid/", .proxy = proxy, .timeoutSeconds = 5});
  ::unsetenv("no_proxy");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Host"), "gedan.invalid");
}

TEST_F(WebAccessLoopback, StalledServerEndsWithinTheTimeout) {
  // The server waits 20 seconds before it answers.
  server.Serve("/silent", {.body = "late", .delayMs = 20000});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WebAccess({.url = server.Url("/silent"), .timeoutSeconds = 1}, {.status = &status}),
            "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, Utf8ToAnsi("712 服务器未响应!"));
  // The stall clock ticks at least once a second; far below the server's 20 seconds.
  EXPECT_LT(elapsed, std::chrono::seconds(4));
}

TEST_F(WebAccessLoopback, HeaderLinesThatTrickleInSteadilyAreNoStall) {
  // Each line comes well within the time-out; the whole block takes longer than it.
  std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\n"};
  for (int i = 0; i < 6; ++i) pieces.push_back("X-Slow-" + std::to_string(i) + ": 1\r\n");
  pieces.push_back("Content-Length: 2\r\n\r\nok");
  // Eight pieces about 400 ms apart: each gap stays under the one-second timeout, while the whole
  // block takes longer than that.
  OneAnswerServer slow(pieces, 400);
  EXPECT_EQ(WebAccess({.url = slow.Url("/"), .timeoutSeconds = 1}, {.status = &status}), "ok");
  EXPECT_EQ(status, "200 OK");
}

TEST_F(WebAccessLoopback, InterimAnswerAloneIsNoResponse) {
  // The server grants "100 Continue", then never sends the final answer.
  server.Serve("/slow", {.body = "late", .delayMs = 20000});
  Text headers = "keep";
  EXPECT_EQ(WebAccess({.url = server.Url("/slow"),
                       .method = WebRequest::kPost,
                       .postData = "a=1",
                       .headers = "Expect: 100-continue",
                       .timeoutSeconds = 1},
                      {.returnedHeaders = &headers, .status = &status}),
            "");
  EXPECT_EQ(status, Utf8ToAnsi("712 服务器未响应!"));
  // The interim answer's headers are not handed out as the response's headers.
  EXPECT_EQ(headers, "keep");
}

TEST_F(WebAccessLoopback, TransferThatStallsMidBodyKeepsWhatArrived) {
  const std::string body(4000, 'x');
  // The first 1000 bytes are sent, then the server goes silent for 20 seconds.
  server.Serve("/stall", {.body = body, .truncateAfter = 1000, .stallMs = 20000});
  CurlTransport curl;
  RecordingTransport watched(&curl);
  Bytes bytes;
  bool complete = true;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      WebAccess({.url = server.Url("/stall"), .timeoutSeconds = 1},
                {.status = &status, .responseBytes = &bytes, .bodyComplete = &complete}, watched),
      body.substr(0, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(bytes.size(), 1000u);
  // The stall surfaces as exactly one failed read.
  EXPECT_EQ(watched.Calls("ReadData failed").size(), 1u);
  EXPECT_EQ(status, "200 OK");  // the response's status replaces the read failure
  // Only this flag tells the cut-off body apart from a whole one.
  EXPECT_FALSE(complete);
}

TEST_F(WebAccessLoopback, ServerThatDropsMidBodyGivesAReadFailureWithTheBytesRead) {
  const std::string body(5000, 'y');
  server.Serve("/drop", {.body = body, .truncateAfter = 1200});
  CurlTransport curl;
  RecordingTransport watched(&curl);
  watched.failing = {"QueryRawHeaders"};  // keeps the read failure in the status
  Text result = WebAccess({.url = server.Url("/drop")}, {.status = &status}, watched);
  EXPECT_EQ(result, "");
  // The body text is dropped, and the status carries the read-failure text.
  EXPECT_EQ(status, Utf8ToAnsi("713 读取数据失败!"));
  EXPECT_EQ(watched.Calls("ReadData failed").size(), 1u);

  Bytes bytes;
  bool complete = true;
  // Without the forced header failure, the same drop yields the 1200 bytes that arrived, the
  // response's status and an incomplete flag.
  WebAccess({.url = server.Url("/drop")},
            {.status = &status, .responseBytes = &bytes, .bodyComplete = &complete});
  EXPECT_EQ(bytes, ToBytes(body.substr(0, 1200)));
  EXPECT_EQ(status, "200 OK");
  EXPECT_FALSE(complete);

  // The same response in full.
  server.Serve("/whole", {.body = body});
  WebAccess({.url = server.Url("/whole")}, {.bodyComplete = &complete});
  // A body that arrives in full sets the flag to true.
  EXPECT_TRUE(complete);
}

// No caller uses a body cut at the cap, so none is kept: a copy of one would double the memory.
TEST_F(WebAccessLoopback, BodyBeyondTheCapIsAReadFailureWithoutBytes) {
  server.Serve("/big", {.body = std::string(5000, 'z')});
  // Served with noSize set, so the transfer is not bounded by a declared length.
  server.ServeFile("/endless", std::string(5000, 'z'), {.noSize = true});
  for (const char* path : {"/big", "/endless"}) {
    SCOPED_TRACE(path);
    // The transport caps bodies at 1000 bytes, well below the 5000 served.
    CurlTransport curl(/*maxBodyBytes=*/1000);
    RecordingTransport watched(&curl);
    // Starts as "old", to show that the bytes are cleared rather than left as they were.
    Bytes bytes = ToBytes("old");
    bool complete = true;
    WebAccess({.url = server.Url(path)},
              {.status = &status, .responseBytes = &bytes, .bodyComplete = &complete}, watched);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(complete);
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(watched.Calls("ReadData failed").size(), 1u);
  }
  // Within the cap the body is whole.
  server.Serve("/small", {.body = std::string(1000, 'z')});
  Bytes bytes;
  bool complete = false;
  // A body exactly at the cap, 1000 of 1000 bytes, still counts as whole.
  WebAccess({.url = server.Url("/small"), .maxBodyBytes = 1000},
            {.responseBytes = &bytes, .bodyComplete = &complete});
  EXPECT_EQ(bytes.size(), 1000u);
  EXPECT_TRUE(complete);
}

// A server that trickles a byte now and then is no stall, yet it holds no request beyond the
// deadline.
TEST_F(WebAccessLoopback, ATrickleEndsAtTheDeadline) {
  // One body byte every 300 ms would take 30 seconds for all 100. Each gap stays under the
  // one-second timeout, so only the two-second deadline can end the transfer.
  std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"};
  for (int i = 0; i < 100; ++i) pieces.push_back("x");
  OneAnswerServer slow(pieces, 300);
  const auto start = std::chrono::steady_clock::now();
  bool complete = true;
  WebAccess({.url = slow.Url("/"), .timeoutSeconds = 1, .deadlineSeconds = 2},
            {.status = &status, .bodyComplete = &complete});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(complete);
  // A bound well below the 30 seconds the trickle would need, with room for the deadline to act.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(WebAccessLoopback, OversizedHeaderBlockIsNoResponse) {
  server.Handle("/fat", [](const httplib::Request&, httplib::Response& response) {
    // 1500 header lines of about 1000 bytes each make a header block of roughly 1.5 MB.
    for (int i = 0; i < 1500; ++i)
      response.set_header("X-Pad-" + std::to_string(i), std::string(1000, 'p'));
    response.set_content("body", "text/plain");
  });
  // A header block that large is treated as no response at all and gives the 712 text.
  EXPECT_EQ(WebAccess({.url = server.Url("/fat")}, {.status = &status}), "");
  EXPECT_EQ(status, Utf8ToAnsi("712 服务器未响应!"));
}

TEST_F(WebAccessLoopback, TransportFailuresOnTheWire) {
  Text deadUrl;
  {
    LoopbackServer gone;
    deadUrl = gone.Url("/x");
  }
  EXPECT_EQ(WebAccess({.url = deadUrl, .timeoutSeconds = 2}, {.status = &status}), "");
  // A refused connection on the wire ends with the send-failure text, 711.
  EXPECT_EQ(status, Utf8ToAnsi("711 发送请求失败!"));

  server.Serve("/x", {.body = "x"});
  // A caller header line without a colon fails at the header step, 710.
  EXPECT_EQ(WebAccess({.url = server.Url("/x"), .headers = "no colon here"}, {.status = &status}),
            "");
  EXPECT_EQ(status, Utf8ToAnsi("710 设置协议头失败!"));
  // The request fails before anything is sent, so the server records no request.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace gedan
