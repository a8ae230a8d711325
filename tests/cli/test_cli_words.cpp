// gedan-cli speaks the user's language in every line a person reads, and its help fits an
// 80-column terminal in each language. A failure is told in our own words from its value
// (libcurl's code, the HTTP status): never in libcurl's English, never in a server's reason
// phrase, which the server chooses.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/curl_code_words.h"
#include "cli/failure_text.h"
#include "cli/http_status_words.h"
#include "cli/messages.h"
#include "cli/proxy_problem_text.h"
#include "cli/selection.h"
#include "cli/terminal_text.h"
#include "cli/units.h"
#include "http/network_settings.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/raw_answer_server.h"
#include "support/service_fake.h"

// glibc's count of catalogue changes: raising it makes gettext look again after LANGUAGE changed.
extern "C" int _nl_msg_cat_cntr;

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::RunChild;

// Whether the text holds a Chinese character (CJK ideographs and the full-width punctuation).
bool HasChinese(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xE3 && lead <= 0xE9) return true;
    if (lead == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBC) return true;
  }
  return false;
}

// The English words of a line: runs of letters that stand alone, outside option names (--sync),
// metavariables (FILE), paths, placeholders and the literal names scripts read (--json members).
int EnglishWords(std::string_view line) {
  static const std::vector<std::string_view> kLiterals = {
      "gedan",  "cli",    "list",  "download", "get",   "index", "name",    "hash",  "url",
      "state",  "done",   "total", "speed",    "error", "path",  "started", "saved", "present",
      "failed", "change", "added", "removed",  "curl",  "cc",    "exe",     "xz",    "Windows"};
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto joins = [](char c) {
    return (c >= '0' && c <= '9') ||
           std::string_view("-_./$<>{}@:=+&%[]\\`\"'").find(c) != std::string_view::npos;
  };
  int words = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!isLetter(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && isLetter(line[i])) ++i;
    const std::string_view word = line.substr(start, i - start);
    const bool joined =
        (start > 0 && joins(line[start - 1])) || (i < line.size() && joins(line[i]));
    bool upper = true;
    for (const char c : word) upper = upper && c >= 'A' && c <= 'Z';
    bool literal = false;
    for (const std::string_view known : kLiterals) literal = literal || word == known;
    // A word before a colon or a full stop ends a sentence: it counts.
    const bool ends = i < line.size() && (line[i] == ':' || line[i] == '.') &&
                      (i + 1 == line.size() || line[i + 1] == ' ');
    if (word.size() >= 2 && !upper && !literal && (!joined || ends)) ++words;
  }
  return words;
}

TEST(CliWordsTest, TheEnglishWordCountSeesSentencesNotOptions) {
  EXPECT_EQ(EnglishWords("  -d, --dir DIR          the folder (made when missing"), 5);
  EXPECT_EQ(EnglishWords("Exit status: 0 when"), 3);
  EXPECT_EQ(EnglishWords("  -d, --dir DIR          保存目录（不存在时自动创建）"), 0);
  EXPECT_EQ(EnglishWords("  download SHARE_LINK... [-a FILE] [--m3u] [--sync] [--json]"), 0);
  EXPECT_EQ(EnglishWords("      （index、name、hash、state、done、total、speed、"), 0);
  EXPECT_EQ(EnglishWords("  [http://|https://|socks5h://][用户:密码@] $XDG_DATA_HOME"), 0);
}

// Every help, in Chinese and in English: no line wider than 80 columns, none left in the other
// language, and the top-level help points to the options of several playlists.
TEST(CliWordsTest, EveryHelpFitsEightyColumnsInTheUsersLanguage) {
  const std::vector<std::vector<std::string>> helps = {
      {"--help"},         {"-h"},
      {"list", "--help"}, {"download", "--help"},
      {"get", "--help"},  {"get", "-i", "urls.txt", "--help"},
  };
  struct Language {
    const char* lang;
    bool chinese;
  };
  for (const Language language : {Language{"zh_CN.UTF-8", true}, Language{"C.UTF-8", false}}) {
    testing::ScopedEnvironment environment;
    environment.Set("LANG", language.lang);
    environment.Set("LANGUAGE", nullptr);
    environment.Set("LC_ALL", nullptr);
    environment.Set("LC_MESSAGES", nullptr);
    for (const std::vector<std::string>& args : helps) {
      SCOPED_TRACE(std::string(language.lang) + " " + args[0] + " " + args.back());
      const ChildResult help = RunChild(GEDAN_CLI_PATH, args);
      EXPECT_EQ(help.exitCode, 0) << help.err;
      EXPECT_GT(help.out.size(), 200u);
      EXPECT_EQ(HasChinese(help.out.substr(0, help.out.find('\n'))), language.chinese) << help.out;
      for (const std::string& line : testing::Lines(help.out)) {
        EXPECT_LE(cli::DisplayColumns(line), 80) << line;
        if (language.chinese) {
          EXPECT_LT(EnglishWords(line), 3) << line;
        } else if (line.find("抖音歌曲cc") == std::string::npos) {
          EXPECT_FALSE(HasChinese(line)) << line;
        }
      }
      if (args[0] == "--help") {
        for (const char* option : {"-a FILE", "--m3u", "--sync"})
          EXPECT_NE(help.out.find(option), std::string::npos) << option;
      }
    }
  }
}

// The program's catalogues, switched between Chinese and English inside this process, as the
// program itself finds them.
class LanguageTest : public ::testing::Test {
 protected:
  void Speak(bool chinese) {
    environment_.Set("LC_ALL", nullptr);
    environment_.Set("LC_MESSAGES", nullptr);
    environment_.Set("LANG", "C.UTF-8");
    environment_.Set("LANGUAGE", chinese ? "zh_CN" : nullptr);
    cli::UseUserLanguage();
    ++_nl_msg_cat_cntr;
    ASSERT_EQ(cli::MessagesInChinese(), chinese);
  }
  void TearDown() override {
    environment_.Restore();
    std::setlocale(LC_MESSAGES, "C");
    ++_nl_msg_cat_cntr;
  }

  testing::ScopedEnvironment environment_;
};

// What the engine keeps of a failed connection (libcurl's error buffer, its general text for a
// code, or the engine's own sentence) becomes our words; libcurl's text is kept only for what no
// entry knows.
TEST_F(LanguageTest, LibcurlsTextsBecomeOurWords) {
  struct Case {
    const char* detail;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"Could not resolve host: nowhere.invalid",
       "cannot find the server nowhere.invalid (name lookup failed)",
       "找不到服务器 nowhere.invalid（域名解析失败）"},
      {"Couldn't resolve host name", "cannot find the server (name lookup failed)",
       "找不到服务器（域名解析失败）"},
      {"Could not resolve proxy: proxy.invalid",
       "cannot find the proxy proxy.invalid (name lookup failed)",
       "找不到代理服务器 proxy.invalid（域名解析失败）"},
      {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "cannot connect to 127.0.0.1 (connection refused)", "无法连接到 127.0.0.1（连接被拒绝）"},
      {"Failed to connect to 10.0.0.1 port 80 after 10001 ms: Timeout was reached",
       "10.0.0.1 did not answer in time (timed out)", "10.0.0.1 未及时响应（超时）"},
      {"Operation timed out after 30000 milliseconds with 0 out of 0 bytes received",
       "the server did not answer in time (timed out)", "服务器未及时响应（超时）"},
      {"transfer closed with 1000 bytes remaining to read",
       "the connection ended before the whole answer came", "连接在响应完整到达前就结束了"},
      {"Recv failure: Connection reset by peer", "the connection broke off while receiving",
       "接收数据时连接中断了"},
      {"Failure when receiving data from the peer", "the connection broke off while receiving",
       "接收数据时连接中断了"},
      {"Send failure: Broken pipe", "the connection broke off while sending",
       "发送数据时连接中断了"},
      {"Empty reply from server", "the server closed the connection without an answer",
       "服务器没有响应就关闭了连接"},
      {"Maximum (5) redirects followed", "the server redirected too many times",
       "服务器重定向次数过多"},
      {"SSL certificate problem: self-signed certificate",
       "the server's certificate is not trusted (self-signed)", "服务器的证书不受信任（自签名）"},
      {"SSL certificate problem: certificate has expired",
       "the server's certificate is not trusted (expired)", "服务器的证书不受信任（已过期）"},
      {"OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to h.test:443",
       "the secure connection (TLS) failed", "安全连接（TLS）失败"},
      {"CONNECT tunnel failed, response 407",
       "the proxy refused the connection (HTTP 407: it wants a user name and password)",
       "代理服务器拒绝了连接（HTTP 407：需要用户名和密码）"},
      {"HTTP 503", "the server answered HTTP 503 (service unavailable)",
       "服务器返回 HTTP 503（服务暂时不可用）"},
      // The engine's own sentences, and one that quotes libcurl's text.
      {"no data for 60000 ms", "no data for 60000 ms", "60000 毫秒内没有收到数据"},
      {"stalled: 12 B in 2 min; last try: Recv failure: Connection reset by peer",
       "stalled: 12 B in 2 min; last try: the connection broke off while receiving",
       "停滞：2 min 内只收到 12 B；最后一次尝试：接收数据时连接中断了"},
      // What no entry knows is still said rather than lost.
      {"A libcurl text of a later version", "A libcurl text of a later version",
       "A libcurl text of a later version"},
  };
  for (const bool chinese : {false, true}) {
    Speak(chinese);
    for (const Case& c : cases) {
      EXPECT_EQ(cli::ConnectionFailureText(c.detail), chinese ? c.chinese : c.english) << c.detail;
    }
  }
}

TEST_F(LanguageTest, AnHttpStatusIsSaidByItsNumberAndMeaning) {
  struct Case {
    long status;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {404, "the server answered HTTP 404 (not found)", "服务器返回 HTTP 404（找不到）"},
      {403, "the server answered HTTP 403 (forbidden)", "服务器返回 HTTP 403（禁止访问）"},
      {410, "the server answered HTTP 410 (gone)", "服务器返回 HTTP 410（已不存在）"},
      {429, "the server answered HTTP 429 (too many requests)", "服务器返回 HTTP 429（请求过多）"},
      {500, "the server answered HTTP 500 (internal server error)",
       "服务器返回 HTTP 500（服务器内部错误）"},
      {502, "the server answered HTTP 502 (bad gateway)", "服务器返回 HTTP 502（网关错误）"},
      {418, "the server answered HTTP 418", "服务器返回 HTTP 418"},
  };
  for (const bool chinese : {false, true}) {
    Speak(chinese);
    for (const Case& c : cases)
      EXPECT_EQ(cli::HttpStatusWords(c.status), chinese ? c.chinese : c.english) << c.status;
  }
  EXPECT_EQ(cli::StatusOfText("404 Buy Now at evil.example"), 404);
  EXPECT_EQ(cli::StatusOfText("4040 x"), 0);
  EXPECT_EQ(cli::StatusOfText("OK"), 0);
}

// Every code of the table has words in both languages, with and without a host.
TEST_F(LanguageTest, EveryCurlCodeOfTheTableIsTranslated) {
  const CURLcode codes[] = {
      CURLE_URL_MALFORMAT,
      CURLE_UNSUPPORTED_PROTOCOL,
      CURLE_COULDNT_RESOLVE_PROXY,
      CURLE_COULDNT_RESOLVE_HOST,
      CURLE_COULDNT_CONNECT,
      CURLE_WEIRD_SERVER_REPLY,
      CURLE_PARTIAL_FILE,
      CURLE_OPERATION_TIMEDOUT,
      CURLE_TOO_MANY_REDIRECTS,
      CURLE_GOT_NOTHING,
      CURLE_SEND_ERROR,
      CURLE_RECV_ERROR,
      CURLE_SSL_CONNECT_ERROR,
      CURLE_PEER_FAILED_VERIFICATION,
      CURLE_SSL_ISSUER_ERROR,
      CURLE_SSL_CIPHER,
      CURLE_SSL_CACERT_BADFILE,
      CURLE_HTTP2,
      CURLE_HTTP2_STREAM,
  };
  for (const CURLcode code : codes) {
    for (const char* host : {"", "h.test"}) {
      SCOPED_TRACE(std::string(curl_easy_strerror(code)) + " " + host);
      Speak(false);
      const std::string english = cli::CurlCodeWords(code, host);
      Speak(true);
      const std::string chinese = cli::CurlCodeWords(code, host);
      EXPECT_FALSE(english.empty());
      EXPECT_FALSE(HasChinese(english)) << english;
      EXPECT_TRUE(HasChinese(chinese)) << chinese;
      EXPECT_EQ(english.find(host) != std::string::npos, chinese.find(host) != std::string::npos)
          << english << " / " << chinese;
      // libcurl's general text for the code is found back to the same words.
      if (*host == '\0') {
        EXPECT_EQ(cli::ConnectionFailureText(curl_easy_strerror(code)), chinese);
      }
    }
  }
  EXPECT_EQ(cli::CurlCodeWords(CURLE_SEND_FAIL_REWIND, "h.test"), "");
  EXPECT_EQ(cli::CurlCodeOfText("nothing libcurl says"), CURLE_OK);
}

// The core's own sentences about a --proxy value, as it makes them, in Chinese.
TEST_F(LanguageTest, AProxyAddressIsRefusedInChinese) {
  struct Case {
    const char* proxy;
    const char* chinese;
  };
  const Case cases[] = {
      {"", "代理服务器地址为空"},
      {"gopher://127.0.0.1:70",
       "代理协议“gopher”不是 http、https、socks4、socks4a、socks5、socks5h 之一"},
      {"http://127.0.0.1:8080/path", "代理服务器地址不能带路径（“http://127.0.0.1:8080/path”）"},
      {"http://[::1", "“http://[::1”不是代理服务器地址（[协议://][用户:密码@]主机[:端口]）"},
  };
  Speak(true);
  for (const Case& c : cases) {
    const std::string problem = ProxyProblem(c.proxy);
    EXPECT_EQ(cli::ProxyProblemText(problem), c.chinese) << problem;
  }
  EXPECT_EQ(cli::ProxyProblemText("a sentence of a later version"),
            "a sentence of a later version");
  Speak(false);
  EXPECT_EQ(cli::ProxyProblemText(ProxyProblem("gopher://127.0.0.1:70")),
            ProxyProblem("gopher://127.0.0.1:70"));

  // And so the program says it.
  Speak(true);
  const ChildResult run =
      RunChild(GEDAN_CLI_PATH, {"list", "http://127.0.0.1:1/x", "--proxy", "gopher://h:70"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("代理协议“gopher”不是"), std::string::npos) << run.err;
}

// The progress line's time left and the complaints about a selection, in Chinese.
TEST_F(LanguageTest, TimeLeftAndSelectionErrorsAreChinese) {
  Speak(true);
  EXPECT_EQ(cli::DescribeProgress(500, 1500, 100, 0), "500 B/1.5 KiB  100 B/s  剩余 0:10");
  struct Case {
    const char* selection;
    int count;
    const char* said;
  };
  const Case cases[] = {
      {"", 3, "选择为空"},
      {"1,x", 3, "选择项“x”格式不对（示例：0,2,5-9）"},
      {"3-1", 3, "选择项“3-1”格式不对（示例：0,2,5-9）"},
      {"0,7", 3, "选择了第 7 首，但列表只有第 0-2 首"},
      {"0", 0, "选择了第 0 首，但列表中没有歌曲"},
  };
  for (const Case& c : cases) {
    std::vector<int> rows;
    std::string error;
    EXPECT_FALSE(cli::ParseSelection(c.selection, c.count, rows, error)) << c.selection;
    EXPECT_EQ(error, c.said) << c.selection;
  }
  Speak(false);
  EXPECT_EQ(cli::DescribeProgress(500, 1500, 100, 0), "500 B/1.5 KiB  100 B/s  0:10 left");
}

// A server picks its status line's reason phrase: a hostile one would speak to the user in the
// program's voice. Under a Chinese locale every command says the status in Chinese instead.
TEST(CliWordsEndToEnd, AHostileReasonPhraseIsNeverShown) {
  testing::TempDirectory temp{"gedan-words"};
  testing::RawAnswerServer server([](const testing::RawRequest&) {
    return std::string(
        "HTTP/1.1 404 Buy Now at evil.example\r\nContent-Length: 4\r\nConnection: close\r\n\r\n"
        "gone");
  });
  testing::ScopedEnvironment environment;
  environment.Set("LANG", "zh_CN.UTF-8");
  environment.Set("LANGUAGE", "zh_CN");
  environment.Set("XDG_DATA_HOME", (temp.path() / "data").string());
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) environment.Set(name, nullptr);
  const std::string url = server.Url("/share");
  const std::vector<std::vector<std::string>> commands = {
      {"list", url},
      {"download", url, "-d", (temp.path() / "songs").string()},
      {"get", url, "-o", (temp.path() / "f.bin").string(), "--retries", "0"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const ChildResult run = RunChild(GEDAN_CLI_PATH, args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("：服务器返回 HTTP 404（找不到）"), std::string::npos) << run.err;
    for (const char* phrase : {"Buy", "evil.example"})
      EXPECT_EQ(run.err.find(phrase), std::string::npos) << run.err;
  }
}

// Several playlists under a Chinese locale: each one's summary line and a wrong selection.
TEST(CliWordsEndToEnd, PlaylistSummariesAndSelectionErrorsAreChinese) {
  testing::TempDirectory temp{"gedan-words"};
  testing::ServiceFake service;
  service.AddSong("甲", 1000);
  service.AddSong("乙", 2000);
  service.AddSong("丙", 3000);
  const std::string first = service.AddPlaylist("第一", {0});
  const std::string second = service.AddPlaylist("第二", {1, 2});
  testing::ScopedEnvironment environment;
  environment.Set("GEDAN_SERVICE_ORIGIN", service.Origin());
  environment.Set("XDG_DATA_HOME", (temp.path() / "data").string());
  environment.Set("LANG", "zh_CN.UTF-8");
  environment.Set("LANGUAGE", "zh_CN");
  const std::string dir = (temp.path() / "songs").string();

  const ChildResult run = RunChild(GEDAN_CLI_PATH, {"download", first, second, "-d", dir});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  int summaries = 0;
  for (const std::string& line : testing::Lines(run.err)) {
    if (line.find("第一") == std::string::npos && line.find("第二") == std::string::npos) continue;
    if (line.find(" 首完成，0 首出错") == std::string::npos) continue;
    ++summaries;
    EXPECT_LT(EnglishWords(line), 2) << line;
  }
  EXPECT_EQ(summaries, 2) << run.err;

  const ChildResult wrong = RunChild(GEDAN_CLI_PATH, {"download", second, "-d", dir, "-s", "5"});
  EXPECT_EQ(wrong.exitCode, 2) << wrong.err;
  EXPECT_NE(wrong.err.find("选择了第 5 首，但列表只有第 0-1 首（参见 gedan-cli download --help）"),
            std::string::npos)
      << wrong.err;
}

}  // namespace
}  // namespace gedan
