// The plain words for a failed request, from libcurl's own texts as a download's result keeps
// them and from a response's status.

#include <string>

#include <gtest/gtest.h>

#include "http/transfer_failure.h"

namespace gedan {
namespace {

// Each case pairs a libcurl message with the words a reader should get. The name becomes the
// test's suffix through the lambda at the end of the instantiation.
struct WordsCase {
  const char* name;
  const char* curlText;
  const char* words;
};

class FailureWordsOfCurlText : public ::testing::TestWithParam<WordsCase> {};

// Goes from text to facts to words in one step, so each case checks the parse and the wording
// together.
TEST_P(FailureWordsOfCurlText, NameTheCause) {
  EXPECT_EQ(PlainWords(FactsOfCurlText(GetParam().curlText)), GetParam().words);
}

// The cases cover name lookup for a server and for a proxy, and refused and timed-out connects,
// where the host is named when the message gives one and "the server" is used otherwise. They also
// cover a stall message read as a timeout, four certificate faults, a proxy's 407, a bare HTTP
// status, and text no pattern knows, which comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailureWordsOfCurlText,
    ::testing::Values(
        WordsCase{"Dns", "Could not resolve host: songs.invalid",
                  "cannot find the server songs.invalid (name lookup failed)"},
        WordsCase{"ProxyDns", "Could not resolve proxy: proxy.invalid",
                  "cannot find the proxy proxy.invalid (name lookup failed)"},
        WordsCase{"Refused",
                  "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
                  "cannot connect to 127.0.0.1 (connection refused)"},
        WordsCase{"ConnectTimedOut",
                  "Failed to connect to songs.example port 80 after 10001 ms: Timeout was reached",
                  "songs.example did not answer in time (timed out)"},
        WordsCase{"TimedOut", "Connection timed out after 10001 milliseconds",
                  "the server did not answer in time (timed out)"},
        WordsCase{"Stalled", "no data for 20000 ms",
                  "the server did not answer in time (timed out)"},
        WordsCase{"SelfSigned", "SSL certificate problem: self-signed certificate",
                  "the server's certificate is not trusted (self-signed)"},
        WordsCase{"UnknownAuthority",
                  "SSL certificate problem: unable to get local issuer certificate",
                  "the server's certificate is not trusted (issued by an unknown authority)"},
        WordsCase{"Expired", "SSL certificate problem: certificate has expired",
                  "the server's certificate is not trusted (expired)"},
        WordsCase{"OtherHost",
                  "SSL: no alternative certificate subject name matches target host name 'x'",
                  "the server's certificate is not trusted (made for another host name)"},
        WordsCase{"ProxyAuth", "CONNECT tunnel failed, response 407",
                  "the proxy refused the connection (HTTP 407, it wants a user name and password)"},
        WordsCase{"HttpStatus", "HTTP 503", "the server answered HTTP 503"},
        WordsCase{"Unknown", "something odd", "something odd"}),
    [](const ::testing::TestParamInfo<WordsCase>& param) { return std::string(param.param.name); });

// 2xx and 3xx statuses give kNone. So does 711 with its non-English text, a code outside the HTTP
// error range.
TEST(FailureWords, OnlyErrorStatusesAreFailures) {
  EXPECT_EQ(FactsOfStatusText("200 OK").cause, FailureCause::kNone);
  EXPECT_EQ(FactsOfStatusText("302 Found").cause, FailureCause::kNone);
  EXPECT_EQ(FactsOfStatusText("711 发送请求失败!").cause, FailureCause::kNone);
  // An error status keeps its whole text, code and phrase, after "the server answered HTTP".
  EXPECT_EQ(PlainWords(FactsOfStatusText("404 Not Found")),
            "the server answered HTTP 404 Not Found");
}

}  // namespace
}  // namespace gedan
