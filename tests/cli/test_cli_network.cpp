// How gedan-cli reaches the network: the proxy rule for every request of a download, trusted
// certificate authorities, and what it says when a request fails.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/forward_proxy.h"
#include "support/loopback_server.h"
#include "support/service_fake.h"
#include "support/share_page.h"
#include "support/test_authority.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ForwardProxy;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::ReadFile;
using testing::RunChild;
using testing::ServiceFake;
using testing::TestAuthority;

// The paths a server was asked for, sorted.
std::vector<std::string> PathsOf(const std::vector<std::string>& targets) {
  std::vector<std::string> paths;
  for (const std::string& target : targets) {
    std::string path = target.substr(target.find('/', target.find("://") + 3));
    paths.push_back(path.substr(0, path.find('?')));
  }
  // Sorting removes the order in which concurrent requests happened to arrive, so the lists can be
  // compared whole.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The server's own record of request paths, sorted the same way so it can be compared with PathsOf
// of the proxy's targets.
std::vector<std::string> ServerPaths(LoopbackServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) paths.push_back(request.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Runs the CLI against a loopback fake of the service with a forward proxy beside it. Each test
// decides through options or environment whether the proxy is used.
class CliProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("GEDAN_SERVICE_ORIGIN", service_.Origin());
    // Keeps anything the CLI stores under XDG_DATA_HOME inside the temp directory.
    environment_.Set("XDG_DATA_HOME", (temp_.path() / "data").string());
    // All proxy variables start unset, so only what a test sets decides the route.
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                             "NO_PROXY", "no_proxy"})
      environment_.Set(name, nullptr);
    // Song 0 gets a playable stream, details and a cover, so downloading it also fetches the
    // cover. Song 1 is a plain entry.
    service_.AddSong("晴天", 300000);
    // A stream a tag can go on, so that the cover is fetched.
    service_.SetAudio(0, testing::SilentMpeg(400));
    service_.SetDetails(0, "周杰伦", "叶惠美", "[00:01]故事的小黄花");
    service_.SetCover(0, "cover bytes");
    service_.AddSong("Song Two", 70000);
  }

  // Fixed options come first and extra ones are appended after them. --retries 1 and -x 2 apply to
  // every download.
  ChildResult Download(std::vector<std::string> extra) {
    std::vector<std::string> args = {"download",
                                     service_.ShareUrl(),
                                     "-d",
                                     dir_.string(),
                                     "--no-archive",
                                     "--retries",
                                     "1",
                                     "-x",
                                     "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunChild(GEDAN_CLI_PATH, args);
  }

  ServiceFake service_;
  ForwardProxy proxy_;
  testing::TempDirectory temp_{"gedan-network"};
  // Not const because TheEnvironmentDecidesWithoutAnExplicitChoice points each run at a fresh
  // folder.
  fs::path dir_ = temp_.path() / "songs";
  testing::ScopedEnvironment environment_;
};

TEST_F(CliProxyTest, AnExplicitProxyCarriesEveryRequestOfADownload) {
  // no_proxy names the server: an explicit proxy still wins.
  environment_.Set("no_proxy", "127.0.0.1");
  const ChildResult result = Download({"--proxy", proxy_.Url()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(dir_ / "Song Two.mp3"), service_.Audio(1));
  const std::vector<std::string> paths = PathsOf(proxy_.Targets());
  // Share page, play info, cover and audio: each request the server saw came through the proxy.
  EXPECT_EQ(paths, ServerPaths(service_.server()));
  EXPECT_THAT(paths, ::testing::Contains("/share/list.html"));
  EXPECT_THAT(paths, ::testing::Contains(service_.CoverPath(0)));
  EXPECT_THAT(paths, ::testing::Contains(HasSubstr("/audio/")));
  EXPECT_GE(paths.size(), 6u);
}

TEST_F(CliProxyTest, TheEnvironmentDecidesWithoutAnExplicitChoice) {
  // Only http_proxy is set; every request of this run must still appear at the proxy.
  environment_.Set("http_proxy", proxy_.Url());
  ChildResult result = Download({});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(PathsOf(proxy_.Targets()), ServerPaths(service_.server()));

  // no_proxy sends the same requests direct.
  const std::size_t before = proxy_.Targets().size();
  // From here on, the proxy's target count must not grow. With no_proxy naming the server's host,
  // the proxy is bypassed even though http_proxy is still set.
  environment_.Set("no_proxy", "127.0.0.1");
  // A fresh folder makes the run fetch everything again instead of finding the songs already
  // present.
  dir_ = temp_.path() / "direct";
  result = Download({});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(proxy_.Targets().size(), before);

  // So does --no-proxy, whatever the environment says.
  environment_.Set("no_proxy", nullptr);
  // no_proxy is unset again, so only --no-proxy keeps this run off the still-set http_proxy.
  dir_ = temp_.path() / "no-proxy";
  result = Download({"--no-proxy"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(proxy_.Targets().size(), before);
}

TEST_F(CliProxyTest, ProxyCredentialsGoToTheProxy) {
  std::string url = proxy_.Url();
  url.insert(std::string("http://").size(), "fan:secret@");
  const ChildResult result =
      RunChild(GEDAN_CLI_PATH, {"list", service_.ShareUrl(), "--proxy", url});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The proxy recorded exactly one Authorization header, carrying the credentials from the URL in
  // Basic form.
  ASSERT_EQ(proxy_.Authorizations().size(), 1u);
  EXPECT_EQ(proxy_.Authorizations()[0], "Basic ZmFuOnNlY3JldA==");  // fan:secret
}

// An httplib HTTPS server whose certificate comes from the test authority, run on its own thread.
// It serves a file for get and a share page for list.
class CliCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the CA variables cleared, the authority is trusted only through --cacert or a variable
    // a test sets itself.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "https_proxy",
                             "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      environment_.Set(name, nullptr);
    ASSERT_TRUE(authority_.ok());
    server_ = std::make_unique<httplib::SSLServer>(authority_.Certificate().c_str(),
                                                   authority_.Key().c_str());
    ASSERT_TRUE(server_->is_valid());
    server_->Get("/file.bin", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("private bytes", "application/octet-stream");
    });
    server_->Get("/share", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(testing::SharePage(R"([{"hash":"A1","song_name":"晴天"}])"),
                           "text/html");
    });
    // bind_to_any_port chooses a free loopback port and returns it. listen_after_bind blocks on
    // the thread, and SetUp waits until the server reports running so that no request races its
    // start.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen_after_bind return, so the join cannot hang.
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Fetches /file.bin into out_ with one retry, plus whatever extra options the test passes.
  ChildResult Get(std::vector<std::string> extra) {
    std::vector<std::string> args = {"get",         Url("/file.bin"), "-o",
                                     out_.string(), "--retries",      "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunChild(GEDAN_CLI_PATH, args);
  }

  testing::TempDirectory temp_{"gedan-tls"};
  TestAuthority authority_{temp_.path()};
  fs::path out_ = temp_.path() / "file.bin";
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  testing::ScopedEnvironment environment_;
};

TEST_F(CliCertificateTest, AServerOfAPrivateAuthorityIsTrustedOnlyWithItsCertificate) {
  ChildResult refused = Get({});
  // Exit status 1 marks a failed request, and the message names the distrust in plain words.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("the server's certificate is not trusted"));
  // A refused handshake leaves no output file behind.
  EXPECT_FALSE(fs::exists(out_));

  // The same server becomes trusted once its authority's certificate is passed with --cacert.
  ChildResult trusted = Get({"--cacert", authority_.Authority()});
  EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
  EXPECT_EQ(ReadFile(out_), "private bytes");

  // The page request takes the same way.
  refused = RunChild(GEDAN_CLI_PATH, {"list", Url("/share")});
  // list fails on the untrusted certificate with the same status and message as get.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("the server's certificate is not trusted"));
  trusted = RunChild(GEDAN_CLI_PATH, {"list", Url("/share"), "--cacert", authority_.Authority()});
  EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
  EXPECT_THAT(trusted.out, HasSubstr("晴天"));
}

// Each variable alone must name the authority. out_ is removed first so each pass writes afresh,
// and the variable is unset afterwards so the next pass relies on its own variable only.
TEST_F(CliCertificateTest, TheEnvironmentCanNameTheAuthorities) {
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    SCOPED_TRACE(name);
    fs::remove(out_);
    environment_.Set(name, authority_.Authority());
    const ChildResult trusted = Get({});
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
    environment_.Set(name, nullptr);
  }
}

TEST(CliCertificateOption, AnUnreadableFileIsAUsageError) {
  const ChildResult result =
      RunChild(GEDAN_CLI_PATH, {"list", "https://127.0.0.1:1/", "--cacert", "/nonexistent.pem"});
  // Exit status 2 marks a usage error here and in the cases below, against 1 for requests that
  // fail.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("cannot read the certificate file"));
}

// What `list` says, by cause of the failure.
struct FailureCase {
  // Also used as the test's name suffix by the naming lambda, so it must be a valid gtest
  // identifier.
  const char* name;
  std::vector<std::string> args;  // after "list"; "{page}" stands for the test server's origin
  int exitCode;
  const char* says;
};

class CliFailureWords : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CliFailureWords, SaysTheCauseInPlainWords) {
  // /missing answers 404, and /plain answers 200 with HTML that holds no song list.
  LoopbackServer server;
  server.Serve("/missing", {.status = 404, .body = "gone"});
  server.Serve("/plain", {.body = "<html>no songs here</html>"});
  testing::ScopedEnvironment environment;
  // Clears the proxy variables that could apply to the http test server, so only a case's own
  // --proxy sends it through a proxy.
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) environment.Set(name, nullptr);
  std::vector<std::string> args = {"list"};
  for (std::string arg : GetParam().args) {
    // Replaces the first "{page}" (6 characters) with the server's origin, so "{page}/missing"
    // becomes that origin followed by /missing.
    if (auto at = arg.find("{page}"); at != std::string::npos) arg.replace(at, 6, server.Url(""));
    args.push_back(arg);
  }
  const ChildResult result = RunChild(GEDAN_CLI_PATH, args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_THAT(result.err, HasSubstr(GetParam().says));
}

// Port 1 on loopback is expected to refuse connections. In ProxyRefused the host named in the
// message is therefore the proxy's, not the page's. Link and proxy-scheme errors are usage errors
// with status 2.
INSTANTIATE_TEST_SUITE_P(
    Causes, CliFailureWords,
    ::testing::Values(
        FailureCase{"Refused",
                    {"http://127.0.0.1:1/share"},
                    1,
                    "cannot connect to 127.0.0.1 (connection refused)\n"},
        FailureCase{
            "HttpStatus", {"{page}/missing"}, 1, "the server answered HTTP 404 (not found)\n"},
        FailureCase{"NoSongList", {"{page}/plain"}, 1, "the page holds no song list (HTTP 200)\n"},
        FailureCase{"ProxyRefused",
                    {"{page}/x", "--proxy", "http://127.0.0.1:1"},
                    1,
                    "cannot connect to 127.0.0.1 (connection refused)"},
        FailureCase{"NoScheme", {"www.example.com/share"}, 2, "is no http or https link"},
        FailureCase{"OtherScheme", {"ftp://127.0.0.1/share"}, 2, "is no http or https link"},
        FailureCase{"NoHost", {"http:///share"}, 2, "is no http or https link"},
        FailureCase{"BadProxy",
                    {"{page}/x", "--proxy", "gopher://127.0.0.1:70"},
                    2,
                    "the proxy scheme 'gopher'"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
      // gtest names parameterized cases from this string; it allows only letters, digits and
      // underscores.
      return std::string(param.param.name);
    });

// A direct get to port 1 with --no-proxy must end with status 1 and name the refused connection.
TEST(CliGetFailure, NamesTheCauseOfAFailedDownload) {
  testing::TempDirectory temp{"gedan-get"};
  const ChildResult result =
      RunChild(GEDAN_CLI_PATH, {"get", "http://127.0.0.1:1/f", "-o", (temp.path() / "f").string(),
                                "--retries", "1", "--retry-wait", "1", "--no-proxy"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("cannot connect to 127.0.0.1 (connection refused)"));
}

}  // namespace
}  // namespace gedan
