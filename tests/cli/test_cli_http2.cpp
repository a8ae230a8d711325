// Over TLS to a server that offers HTTP/2, what a worker asks of one host shares one connection:
// the parts of a split song, and song after song. nginx (when installed with its http2 module)
// plays the service and logs each request's connection and protocol.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/share_page.h"
#include "support/test_authority.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;
using testing::ReadFile;
using testing::RunChild;

// A port nobody listens on right now.
int FreePort() {
  // Binding to port zero (address is value-initialized) lets the kernel pick an unused loopback
  // port, and getsockname reads back which one it chose.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // The socket is closed before returning so that nginx can bind the same port. If bind or
  // getsockname fails, the result stays 0, and StartServer asserts against that.
  close(fd);
  return port;
}

// One access-log line in the log_format StartServer writes: the connection serial number nginx
// gives each connection, the protocol (for example HTTP/2.0), and the URI without its query.
struct LoggedRequest {
  std::string connection;
  std::string protocol;
  std::string path;
};

// Runs nginx as a child process that serves root_ over TLS with HTTP/2, using a certificate from
// the test authority. The CLI finds it through GEDAN_SERVICE_ORIGIN, and the test reads nginx's
// access log afterwards to see which connection carried each request.
class CliHttp2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed system path is tried first, then a search by name. An empty result means there is
    // no nginx, and the test is skipped rather than failed.
    nginx_ = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : testing::FindProgram("nginx");
    if (nginx_.empty()) GTEST_SKIP() << "nginx is not installed";
    // nginx -V prints its build options on stderr, which is why the HTTP/2 module is searched for
    // in err rather than out.
    if (RunChild(nginx_, {"-V"}).err.find("http_v2_module") == std::string::npos)
      GTEST_SKIP() << "this nginx has no HTTP/2";
    ASSERT_TRUE(authority_.ok());
    // Clearing these CA and proxy variables leaves --cacert as the only source of trust and keeps
    // requests direct. That way every request reaches nginx and shows up in its log.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "https_proxy",
                             "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      environment_.Set(name, nullptr);
    // audio holds the song files, share holds the page that lists them, and out_ is where the CLI
    // writes its downloads.
    fs::create_directories(root_ / "audio");
    fs::create_directories(root_ / "share");
    fs::create_directories(out_);
  }

  void TearDown() override {
    // server_ stays null when SetUp skipped or StartServer failed before launching. Otherwise
    // SIGTERM asks nginx to quit, and Wait bounds how long teardown blocks on it.
    if (server_) {
      server_->Signal(SIGTERM);
      server_->Wait(10000);
    }
  }

  // Songs of these sizes on the server, and the share page that lists them.
  void AddSongs(const std::vector<std::size_t>& sizes) {
    // Builds the JSON array for the share page while writing each song's audio file, so the page
    // and the files agree on hashes.
    std::string json = "[";
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      char hash[33];
      // The hash is k + 0xA0 written as 32 zero-padded uppercase hex digits. Song 0 gets thirty
      // zeros followed by A0, and song 1 ends in A1. It names the .mp3 file, and the play-info
      // location echoes it back in play_url.
      std::snprintf(hash, sizeof hash, "%032zX", k + 0xA0);
      // Each song's content comes from PatternBytes seeded with 7919 × (k + 1). It is kept in
      // songs_ so the downloaded files can be compared byte for byte.
      songs_.push_back(
          {hash, "song " + std::to_string(k),
           testing::PatternBytes(sizes[k], 7919u * static_cast<std::uint32_t>(k + 1))});
      WriteBytes(root_ / "audio" / (std::string(hash) + ".mp3"), songs_.back().bytes);
      // The comma goes before every element except the first. album_id runs 30000000, 30000001, …
      // by song index.
      json += std::string(k ? "," : "") + R"({"hash":")" + hash + R"(","song_name":")" +
              songs_.back().name + R"(","album_id":")" + std::to_string(30000000 + k) + R"("})";
    }
    json += "]";
    // This is the page the test hands to the CLI as Origin() + /share/c.html.
    WriteBytes(root_ / "share" / "c.html", testing::SharePage(json));
  }

  void StartServer() {
    // A port of 0 means FreePort failed, and the ASSERT then ends StartServer.
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    const std::string dir = temp_.path().string();
    std::ostringstream conf;
    // master_process off and daemon off keep nginx as one foreground process, so the ChildProcess
    // handle is the server itself and TearDown's SIGTERM reaches it. The pid file, logs and all
    // temp paths go into the temp directory. The log_format writes the three space-separated
    // fields that Logged reads back.
    conf << "master_process off;\ndaemon off;\npid " << dir << "/nginx.pid;\n"
         << "error_log " << dir << "/error.log warn;\nevents { worker_connections 256; }\n"
         << "http {\n"
         << "  log_format requests '$connection $server_protocol $uri';\n"
         << "  access_log " << dir << "/access.log requests;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf << "  " << temp << "_temp_path " << dir << "/" << temp << ";\n";
    // The play-info location answers every request itself. It returns JSON whose play_url points
    // at this same host's /audio/<hash>.mp3, built from the request's hash argument and Host
    // header, so audio is served by the same nginx over the same origin.
    conf << "  types { text/html html; audio/mpeg mp3; }\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << " ssl http2;\n"
         << "    ssl_certificate " << authority_.Certificate() << ";\n"
         << "    ssl_certificate_key " << authority_.Key() << ";\n"
         << "    root " << root_.string() << ";\n"
         << "    location = /yy/index.php {\n"
         << "      default_type application/json;\n"
         << "      return 200 '{\"status\":1,\"err_code\":0,\"data\":{\"hash\":\"$arg_hash\","
            "\"play_url\":\"https://$http_host/audio/$arg_hash.mp3\"}}';\n"
         << "    }\n  }\n}\n";
    WriteBytes(temp_.path() / "nginx.conf", conf.str());
    // -p sets the prefix, -c the config and -e the error log, so even startup errors land in
    // error.log for the failure message below.
    server_ = std::make_unique<ChildProcess>(
        nginx_,
        std::vector<std::string>{"-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"});
    ASSERT_TRUE(server_->started());
    // Set only after FreePort has chosen port_, because Origin embeds the port.
    environment_.Set("GEDAN_SERVICE_ORIGIN", Origin().c_str());
    // Ready once it takes connections.
    for (int k = 0; k < 200; ++k) {
      // Polls up to 200 times, 25 ms apart (about five seconds in all), until a TCP connect
      // succeeds.
      if (Listening()) return;
      usleep(25000);
    }
    // Reached only when every poll failed; the error log is printed to show why.
    FAIL() << "nginx did not start: " << ReadFile(temp_.path() / "error.log");
  }

  // A plain TCP connect with no TLS handshake. Success only shows that nginx has bound the port
  // and listens.
  bool Listening() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return open;
  }

  std::string Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Reads the whole access log and splits it on whitespace in groups of three. An incomplete last
  // group makes extraction fail and is dropped.
  std::vector<LoggedRequest> Logged() {
    std::vector<LoggedRequest> requests;
    std::istringstream lines(ReadFile(temp_.path() / "access.log"));
    LoggedRequest request;
    while (lines >> request.connection >> request.protocol >> request.path) {
      requests.push_back(request);
    }
    return requests;
  }

  // Binary mode writes the bytes exactly as given, with no newline translation.
  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  struct Song {
    std::string hash;
    std::string name;
    std::string bytes;
  };

  // Members are built in declaration order, so temp_ exists before root_, out_ and authority_ use
  // its path.
  testing::TempDirectory temp_{"gedan-http2"};
  const fs::path root_ = temp_.path() / "root";
  const fs::path out_ = temp_.path() / "out";
  testing::TestAuthority authority_{temp_.path()};
  testing::ScopedEnvironment environment_;
  std::string nginx_;
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
  std::vector<Song> songs_;
};

TEST_F(CliHttp2Test, AWorkersRequestsShareOneConnection) {
  // Songs split over three parts (past the first request's piece) and songs that are not.
  AddSongs({5 << 20, 300 * 1024, 5 << 20, 1 << 20, 3 << 20});
  // Song sizes: 5 << 20 is 5 MiB, 300 * 1024 is 300 KiB, 1 << 20 is 1 MiB, and 3 << 20 is 3 MiB.
  StartServer();
  // A FAIL or ASSERT inside StartServer only returns from that helper, so the test checks for a
  // fatal failure itself before going on.
  if (HasFatalFailure()) return;

  // -j 1 and -x 3 make j × x = 3, so the bound checked at the end is 3 + 2 = 5 connections.
  // --cacert trusts the test authority, and tags and cover are turned off.
  const ChildResult result = RunChild(
      GEDAN_CLI_PATH, {"download", Origin() + "/share/c.html", "-d", out_.string(), "-j", "1", "-x",
                       "3", "--cacert", authority_.Authority(), "--no-tags", "--no-cover"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const Song& song : songs_) {
    SCOPED_TRACE(song.name);
    // Each song lands in out_ named after its song_name, and its content must match what AddSongs
    // wrote.
    EXPECT_TRUE(ReadFile(out_ / (song.name + ".mp3")) == song.bytes);
  }

  const std::vector<LoggedRequest> requests = Logged();
  std::set<std::string> connections;
  std::map<std::string, std::set<std::string>> connectionsOfFile;
  int audio = 0;
  for (const LoggedRequest& request : requests) {
    // Every request (page, play info and audio alike) must have arrived over HTTP/2.
    EXPECT_EQ(request.protocol, "HTTP/2.0") << request.path;
    connections.insert(request.connection);
    if (request.path.starts_with("/audio/")) {
      ++audio;
      // Keyed by URI, so each audio file collects the set of connection serial numbers its
      // requests used.
      connectionsOfFile[request.path].insert(request.connection);
    }
  }
  // The split songs were asked for in parts, and each song's parts came over one connection.
  EXPECT_GT(audio, static_cast<int>(songs_.size()));
  // A set of size 1 means every part of that file shared one connection.
  for (const auto& [path, used] : connectionsOfFile) EXPECT_EQ(used.size(), 1u) << path;
  // The page, the play information and the songs: no more than j * x + 2 connections in all.
  EXPECT_LE(connections.size(), 5u);
}

}  // namespace
}  // namespace gedan
