// WebAccess step by step over the recording transport: which calls happen with which arguments,
// and what each failure writes.

#include <cctype>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/recording_transport.h"
#include "http/web_access.h"
#include "text/bytes.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using testing::RecordingTransport;

// Runs WebAccess over RecordingTransport, which logs each call as a line of its name and arguments
// in log, keeps the header text and body it is asked to send, and fails any call whose line starts
// with one of the prefixes in failing. The fake can also answer with raw headers and body pieces,
// break off after the pieces or send pieces without end. Most tests compare its log with the
// expected order: platform check, URL parsing, session, connection, request, timeouts,
// credentials, options, headers, send, receive, reads, header query, then closing the handles. A
// parameterised suite fails each step in turn. It checks the numbered status text, that the
// caller's outputs stay as they were, and which handles get closed. Further tests pin down URL
// parsing, proxy naming, header assembly, option choice, timeout scaling, the method table and
// credential pairing.
const Text kDefaultHeaders =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Cache-Control: no-cache\r\n";

// A request that reaches every step.
WebRequest EveryStep() {
  // Sets every option that enables a step, so that no step is skipped: a POST body, cookies,
  // noRedirect, both credential pairs, a proxy and a timeout.
  return {.url = "http://h.example/p",
          .method = WebRequest::kPost,
          .postData = "a=1",
          .cookies = "c=1",
          .headers = "Referer: r",
          .noRedirect = true,
          .userName = "u",
          .password = "p",
          .proxy = "px:8080",
          .proxyUser = "pu",
          .proxyPassword = "pp",
          .timeoutSeconds = 5};
}

// The log of EveryStep in order. The 5-second timeout appears as 5000 four times, user credentials
// come before proxy ones, SetOption 79 appears because cookies are given, SetOption 63 2 appears
// because of noRedirect, and "SendRequest 3" is the length of "a=1".
const std::vector<std::string> kEverySteps = {
    "CheckPlatform",        "CrackUrl http://h.example/p", "Open 3 http=px:8080",
    "Connect h.example 80", "OpenRequest POST /p plain",   "SetTimeouts 5000 5000 5000 5000",
    "SetCredentials 0 u p", "SetCredentials 1 pu pp",      "SetOption 79 1",
    "SetOption 63 2",       "AddRequestHeaders",           "SendRequest 3",
    "ReceiveResponse"};

struct FailureCase {
  const char* failing;  // prefix of the step that fails
  const char* status;   // UTF-8
};

class WebAccessFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WebAccessFailure, WritesItsTextClosesWhatWasOpenedAndTouchesNothingElse) {
  const FailureCase& c = GetParam();
  RecordingTransport fake;
  // The failing step is named by prefix, and the fake has a body ready, so a later step could have
  // read one.
  fake.failing = {c.failing};
  fake.bodyPieces = {ToBytes("body")};

  // Every output starts with a marker, so any write to it would show.
  Text status = "old", cookies = "keep", headers = "keep", location = "keep";
  Bytes bytes = ToBytes("keep");
  bool complete = true;
  Text result = WebAccess(EveryStep(),
                          {.returnedCookies = &cookies,
                           .returnedHeaders = &headers,
                           .location = &location,
                           .status = &status,
                           .responseBytes = &bytes,
                           .bodyComplete = &complete},
                          fake);

  EXPECT_EQ(result, "");
  EXPECT_EQ(status, Utf8ToAnsi(c.status));
  EXPECT_EQ(cookies, "keep");
  EXPECT_EQ(headers, "keep");
  EXPECT_EQ(location, "keep");
  EXPECT_EQ(bytes, ToBytes("keep"));
  // The flag is cleared on every failure, although it started as true.
  EXPECT_FALSE(complete);

  // The steps up to the failing one, then the closes: request, connection and session, each
  // handle 0 when its step was not passed (the fake numbers them 3, 2 and 1).
  std::vector<std::string> expected;
  std::size_t failed = 0;
  while (!kEverySteps[failed].starts_with(c.failing)) expected.push_back(kEverySteps[failed++]);
  expected.push_back(kEverySteps[failed]);
  constexpr std::size_t kOpenStep = 2, kConnectStep = 3, kRequestStep = 4;
  // Example: a failure at Connect gives failed = 3. The request and the connection were never
  // opened, so both close with 0, and 3 > 2 closes session handle 1.
  expected.push_back(failed > kRequestStep ? "CloseHandle 3" : "CloseHandle 0");
  expected.push_back(failed > kConnectStep ? "CloseHandle 2" : "CloseHandle 0");
  expected.push_back(failed > kOpenStep ? "CloseHandle 1" : "CloseHandle 0");
  EXPECT_EQ(fake.log, expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryNumberedFailure, WebAccessFailure,
    ::testing::Values(FailureCase{"CheckPlatform", "700 当前系统不支持WinHttp服务!"},
                      FailureCase{"CrackUrl", "701 解析URL地址失败!"},
                      FailureCase{"Open ", "702 创建WinHttp会话失败!"},
                      FailureCase{"Connect", "703 创建WinHttp连接失败!"},
                      FailureCase{"OpenRequest", "704 创建WinHttp请求失败!"},
                      FailureCase{"SetTimeouts", "705 设置超时时间失败!"},
                      FailureCase{"SetCredentials 0", "707 设置代理凭证失败!"},
                      FailureCase{"SetCredentials 1", "707 设置代理凭证失败!"},
                      FailureCase{"SetOption 79", "708 禁止自动设置Cookies失败!"},
                      FailureCase{"SetOption 63 2", "709 重定向设置失败!"},
                      FailureCase{"AddRequestHeaders", "710 设置协议头失败!"},
                      FailureCase{"SendRequest", "711 发送请求失败!"},
                      FailureCase{"ReceiveResponse", "712 服务器未响应!"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
      // Test names keep only the letters and digits of the prefix, so "SetCredentials 0" and
      // "SetCredentials 1" stay distinct.
      std::string name;
      for (char ch : std::string(param.param.failing))
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      return name;
    });

TEST(WebAccessSteps, SuccessfulGetRunsEveryStepInOrder) {
  RecordingTransport fake;
  // A declared length of 5 matches the two pieces "hel" and "lo".
  fake.rawHeaders = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
  fake.bodyPieces = {ToBytes("hel"), ToBytes("lo")};
  Text status;
  EXPECT_EQ(WebAccess({.url = "http://h/"}, {.status = &status}, fake), "hello");
  EXPECT_EQ(status, "200 OK");
  // Defaults show here: "Open 1 " with no proxy, 30000 ms timeouts, SetOption 63 1 without cookies
  // and a body length of 0. Each ReadData follows a QueryDataAvailable, one more query ends the
  // loop, the header query comes after the body, and the handles close in the order 3, 2, 1.
  std::vector<std::string> expected = {"CheckPlatform",
                                       "CrackUrl http://h/",
                                       "Open 1 ",
                                       "Connect h 80",
                                       "OpenRequest GET / plain",
                                       "SetTimeouts 30000 30000 30000 30000",
                                       "SetOption 63 1",
                                       "AddRequestHeaders",
                                       "SendRequest 0",
                                       "ReceiveResponse",
                                       "QueryDataAvailable",
                                       "ReadData 3",
                                       "QueryDataAvailable",
                                       "ReadData 2",
                                       "QueryDataAvailable",
                                       "QueryRawHeaders",
                                       "CloseHandle 3",
                                       "CloseHandle 2",
                                       "CloseHandle 1"};
  EXPECT_EQ(fake.log, expected);
}

TEST(WebAccessSteps, ReadFailureKeepsTheBytesAndTheResponseStageReplacesTheStatus) {
  RecordingTransport fake;
  fake.bodyPieces = {ToBytes("par"), ToBytes("tial")};
  // The read fails once the pieces are used up.
  fake.breakAfterPieces = true;
  Text status;
  Bytes bytes;
  EXPECT_EQ(WebAccess({.url = "http://h/"}, {.status = &status, .responseBytes = &bytes}, fake),
            "partial");
  EXPECT_EQ(bytes, ToBytes("partial"));
  // With the fake's default headers the header query succeeds, and its status replaces the
  // read-failure text.
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(fake.Calls("ReadData failed").size(), 1u);
}

// The status of a cut-off body is the response's, so only bodyComplete tells it from a whole one.
TEST(WebAccessSteps, BodyCompleteTellsACutOffBodyFromAWholeOne) {
  struct Case {
    const char* name;
    bool breakAfterPieces;
    std::set<std::string> failing;
    bool complete;
  };
  // The third case shows that unreadable headers empty the result yet leave the body counted as
  // complete.
  const Case cases[] = {
      {"whole body", false, {}, true},
      {"connection broke off", true, {}, false},
      {"whole body, unreadable headers", false, {"QueryRawHeaders"}, true},
      {"no response", false, {"ReceiveResponse"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport fake;
    fake.bodyPieces = {ToBytes("par"), ToBytes("tial")};
    fake.breakAfterPieces = c.breakAfterPieces;
    fake.failing = c.failing;
    // Starts at the opposite of the expected value, so each case proves that WebAccess wrote the
    // flag.
    bool complete = !c.complete;
    WebAccess({.url = "http://h/"}, {.bodyComplete = &complete}, fake);
    EXPECT_EQ(complete, c.complete);
  }
}

TEST(WebAccessSteps, ReadFailureStaysInStatusWhenTheHeadersCannotBeRead) {
  RecordingTransport fake;
  fake.bodyPieces = {ToBytes("body")};
  fake.breakAfterPieces = true;
  fake.failing = {"QueryRawHeaders"};
  Text status = "old", headers = "keep";
  Bytes bytes = ToBytes("keep");
  // With both a read failure and unreadable headers, the result is empty and the 713 text stays.
  // The caller's headers and bytes are untouched.
  EXPECT_EQ(
      WebAccess({.url = "http://h/"},
                {.returnedHeaders = &headers, .status = &status, .responseBytes = &bytes}, fake),
      "");
  EXPECT_EQ(status, Utf8ToAnsi("713 读取数据失败!"));
  EXPECT_EQ(headers, "keep");
  EXPECT_EQ(bytes, ToBytes("keep"));
  // All three handles are still closed after the double failure.
  EXPECT_EQ(fake.Calls("CloseHandle").size(), 3u);
}

TEST(WebAccessSteps, UnreadableHeadersLeaveTheStatusAsTheCallerHadIt) {
  RecordingTransport fake;
  fake.bodyPieces = {ToBytes("body")};
  fake.failing = {"QueryRawHeaders"};
  Text status = "old";
  // The body was read in full, yet unreadable headers make the result empty and write no status.
  EXPECT_EQ(WebAccess({.url = "http://h/"}, {.status = &status}, fake), "");
  EXPECT_EQ(status, "old");
}

TEST(WebAccessSteps, BodyStopsAtTheMemoryCapAsAReadFailure) {
  RecordingTransport fake;
  // The fake keeps sending 1 MiB pieces and never ends the body.
  fake.endlessPieceSize = 1 << 20;
  fake.failing = {"QueryRawHeaders"};  // keeps the 713 text visible
  Text status;
  bool complete = true;
  EXPECT_EQ(WebAccess({.url = "http://h/"}, {.status = &status, .bodyComplete = &complete}, fake),
            "");
  EXPECT_EQ(status, Utf8ToAnsi("713 读取数据失败!"));
  EXPECT_FALSE(complete);
  // 64 reads of 1 MiB, that is 64 MiB, end the body as a read failure.
  EXPECT_EQ(fake.Calls("ReadData").size(), 64u);
}

struct UrlCase {
  const char* url;
  const char* connect;
  const char* request;
};

TEST(WebAccessSteps, UrlGivesHostPortObjectAndSecureFlag) {
  // Default ports are 80 and 443. Scheme letter case does not matter, user info and fragment are
  // dropped, brackets are stripped from an IPv6 host and https opens a secure request.
  const UrlCase cases[] = {
      {"http://h", "Connect h 80", "OpenRequest GET / plain"},
      {"http://h/", "Connect h 80", "OpenRequest GET / plain"},
      {"http://h/a/b?x=1&y=2", "Connect h 80", "OpenRequest GET /a/b?x=1&y=2 plain"},
      {"https://h/a", "Connect h 443", "OpenRequest GET /a secure"},
      {"https://h:8443/a?q", "Connect h 8443", "OpenRequest GET /a?q secure"},
      {"HTTP://user:pw@h:81/x#part", "Connect h 81", "OpenRequest GET /x plain"},
      // Without a path the object is "/", and the query is kept after it.
      {"http://h?x=1", "Connect h 80", "OpenRequest GET /?x=1 plain"},
      {"http://[::1]:8080/v6", "Connect ::1 8080", "OpenRequest GET /v6 plain"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    RecordingTransport fake;
    WebAccess({.url = c.url}, {}, fake);
    EXPECT_EQ(fake.Calls("Connect"), std::vector<std::string>{c.connect});
    EXPECT_EQ(fake.Calls("OpenRequest"), std::vector<std::string>{c.request});
  }
}

TEST(WebAccessSteps, MalformedUrlsEndWith701) {
  for (const char* url :
       {"", "h.example/x", "ftp://h/", "http://", "http:///x", "http://:80/", "http://h:0/",
        "http://h:65536/", "http://h:8x/", "http://h:/", "http://h h/", "http://[::1/"}) {
    SCOPED_TRACE(url);
    RecordingTransport fake;
    Text status;
    EXPECT_EQ(WebAccess({.url = url}, {.status = &status}, fake), "");
    EXPECT_EQ(status, Utf8ToAnsi("701 解析URL地址失败!"));
    EXPECT_TRUE(fake.Calls("Open").empty());
  }
}

TEST(WebAccessSteps, ProxyIsNamedForPlainRequestsOnlyUnlessTheUrlIsSecure) {
  RecordingTransport plain, secure;
  WebAccess({.url = "http://h/", .proxy = "px:3128"}, {}, plain);
  WebAccess({.url = "https://h/", .proxy = "px:3128"}, {}, secure);
  // A plain URL names the proxy with an "http=" prefix, while a secure URL passes it bare.
  EXPECT_EQ(plain.Calls("Open "), std::vector<std::string>{"Open 3 http=px:3128"});
  EXPECT_EQ(secure.Calls("Open "), std::vector<std::string>{"Open 3 px:3128"});
}

struct HeaderCase {
  const char* name;
  int method;
  Text headers;
  Text cookies;
  Text expected;
};

TEST(WebAccessSteps, RequestHeaderTextPutsCallerLinesFirstThenMissingDefaults) {
  const Text ua =
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
  const Text accept = "Accept: text/html, application/xhtml+xml, */*\r\n";
  const Text rest = "Accept-Encoding: gbk, GB2312\r\nAccept-Language: zh-cn\r\n";
  const Text form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const Text cache = "Cache-Control: no-cache\r\n";
  const HeaderCase cases[] = {
      {"defaults only", WebRequest::kGet, "", "", kDefaultHeaders},
      {"caller line first", WebRequest::kGet, "Referer: x", "", "Referer: x\r\n" + kDefaultHeaders},
      {"no check for a final line break", WebRequest::kGet, "Referer: x\r\n", "",
       "Referer: x\r\n\r\n" + kDefaultHeaders},
      {"user agent in any letter case", WebRequest::kGet, "user-AGENT: me", "",
       "user-AGENT: me\r\n" + accept + rest + cache},
      {"Accept-Encoding is not Accept", WebRequest::kGet, "Accept-Encoding: identity", "",
       "Accept-Encoding: identity\r\n" + ua + accept + "Accept-Language: zh-cn\r\n" + cache},
      {"POST adds the form type", WebRequest::kPost, "", "", ua + accept + rest + form + cache},
      {"exact Content-Type suppresses it", WebRequest::kPost, "Content-Type: text/plain", "",
       "Content-Type: text/plain\r\n" + ua + accept + rest + cache},
      {"lower-case content-type does not", WebRequest::kPost, "content-type: text/plain", "",
       "content-type: text/plain\r\n" + ua + accept + rest + form + cache},
      {"form type only for POST", WebRequest::kPut, "", "", kDefaultHeaders},
      {"cookie line last", WebRequest::kGet, "", "a=1", kDefaultHeaders + "Cookie: a=1\r\n"},
      {"caller's cookie line wins", WebRequest::kGet, "cookie: b=2", "a=1",
       "cookie: b=2\r\n" + kDefaultHeaders},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport fake;
    WebAccess({.url = "http://h/", .method = c.method, .cookies = c.cookies, .headers = c.headers},
              {}, fake);
    EXPECT_EQ(fake.sentHeaders, c.expected);
  }
}

TEST(WebAccessSteps, CookieAndRedirectOptions) {
  struct Case {
    Text cookies;
    bool noRedirect;
    std::vector<std::string> options;
  };
  // Without cookies the log shows SetOption 63 1 and with cookies SetOption 79 1; noRedirect adds
  // SetOption 63 2 in both cases.
  const Case cases[] = {
      {"", false, {"SetOption 63 1"}},
      {"", true, {"SetOption 63 1", "SetOption 63 2"}},
      {"a=1", false, {"SetOption 79 1"}},
      {"a=1", true, {"SetOption 79 1", "SetOption 63 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookies + (c.noRedirect ? " noRedirect" : ""));
    RecordingTransport fake;
    WebAccess({.url = "http://h/", .cookies = c.cookies, .noRedirect = c.noRedirect}, {}, fake);
    EXPECT_EQ(fake.Calls("SetOption"), c.options);
  }
}

TEST(WebAccessSteps, TimeoutSecondsBecomeOneValueForAllFourTimeouts) {
  // Zero or negative gives the 30-second default. Other values are multiplied by 1000, and int max
  // ends as 2147483000, which is 2147483 s times 1000 and still fits in an int.
  const std::pair<int, const char*> cases[] = {
      {0, "SetTimeouts 30000 30000 30000 30000"},
      {-4, "SetTimeouts 30000 30000 30000 30000"},
      {5, "SetTimeouts 5000 5000 5000 5000"},
      {std::numeric_limits<int>::max(), "SetTimeouts 2147483000 2147483000 2147483000 2147483000"}};
  for (const auto& [seconds, expected] : cases) {
    RecordingTransport fake;
    WebAccess({.url = "http://h/", .timeoutSeconds = seconds}, {}, fake);
    EXPECT_EQ(fake.Calls("SetTimeouts"), std::vector<std::string>{expected}) << seconds;
  }
}

TEST(WebAccessSteps, MethodIndexChoosesTheVerb) {
  // Indexes 0 to 7 pick the verbs in this order, and -1 or 8, outside that range, fall back to
  // GET.
  const std::pair<int, const char*> cases[] = {
      {-1, "GET"},    {0, "GET"},    {1, "POST"},  {2, "HEAD"},    {3, "PUT"},
      {4, "OPTIONS"}, {5, "DELETE"}, {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"}};
  for (const auto& [method, verb] : cases) {
    RecordingTransport fake;
    WebAccess({.url = "http://h/x", .method = method}, {}, fake);
    EXPECT_EQ(fake.Calls("OpenRequest"),
              std::vector<std::string>{"OpenRequest " + std::string(verb) + " /x plain"})
        << method;
  }
}

TEST(WebAccessSteps, PostDataIsSentAsItsBytes) {
  RecordingTransport fake;
  // The post data goes out as its own bytes, with no change of encoding.
  WebAccess({.url = "http://h/", .method = WebRequest::kPost, .postData = "k=\xC4\xE3"}, {}, fake);
  EXPECT_EQ(fake.sentBody, ToBytes("k=\xC4\xE3"));
}

TEST(WebAccessSteps, CredentialsNeedBothHalves) {
  struct Case {
    WebRequest request;
    std::vector<std::string> calls;
  };
  // A user pair is set only when both the name and the password are present, and the proxy pair is
  // set likewise, independently. A lone proxyPassword is ignored.
  const Case cases[] = {
      {{.url = "http://h/", .userName = "u"}, {}},
      {{.url = "http://h/", .password = "p"}, {}},
      {{.url = "http://h/", .proxyUser = "pu"}, {}},
      {{.url = "http://h/", .userName = "u", .password = "p", .proxyPassword = "pp"},
       {"SetCredentials 0 u p"}},
      {{.url = "http://h/", .proxyUser = "pu", .proxyPassword = "pp"}, {"SetCredentials 1 pu pp"}},
  };
  for (const Case& c : cases) {
    RecordingTransport fake;
    Text status;
    WebAccess(c.request, {.status = &status}, fake);
    EXPECT_EQ(fake.Calls("SetCredentials"), c.calls);
    // A skipped credential step is no failure: the request still completes with 200 OK.
    EXPECT_EQ(status, "200 OK");
  }
}

}  // namespace
}  // namespace gedan
