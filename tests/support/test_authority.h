#pragma once

// A certificate authority and a server certificate for 127.0.0.1, made by openssl for one test
// run only, for servers that speak TLS to the program under test.
//
//   TestAuthority authority(temp_.path());
//   ASSERT_TRUE(authority.ok());
//   httplib::SSLServer server(authority.Certificate().c_str(), authority.Key().c_str());
//   RunChild(GEDAN_CLI_PATH, {"get", url, "-o", file, "--cacert", authority.Authority()});

#include <filesystem>
#include <string>
#include <vector>

namespace gedan::testing {

class TestAuthority {
 public:
  explicit TestAuthority(const std::filesystem::path& dir);
  bool ok() const { return ok_; }
  std::string Authority() const { return (dir_ / "ca.pem").string(); }
  std::string Certificate() const { return (dir_ / "server.pem").string(); }
  std::string Key() const { return (dir_ / "server.key").string(); }

 private:
  bool Run(const std::vector<std::string>& args);
  bool WriteExtensions();

  std::filesystem::path dir_;
  bool ok_ = false;
};

}  // namespace gedan::testing
