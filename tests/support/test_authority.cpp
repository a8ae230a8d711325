/*
 * Makes a certificate authority and a server certificate it signs by running openssl in dir_; the
 * steps are chained with &&, so the first failure skips the rest, and ok_ tells whether all of
 * them succeeded.
 */
#include "support/test_authority.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace gedan::testing {

TestAuthority::TestAuthority(const std::filesystem::path& dir) : dir_(dir) {
  const std::string d = dir.string();
  ok_ = Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out",
             d + "/ca.pem", "-days", "2", "-subj", "/CN=gedan test authority", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"}) &&
        Run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key", "-out",
             d + "/server.csr", "-subj", "/CN=127.0.0.1"}) &&
        WriteExtensions() &&
        Run({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
             d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
             d + "/server.ext"});
}

bool TestAuthority::Run(const std::vector<std::string>& args) {
  const ChildResult result = RunChild("/usr/bin/openssl", args);
  // A nonzero exit fails the running test with openssl's error output, and the false result stops
  // the constructor's chain.
  if (result.exitCode != 0) ADD_FAILURE() << "openssl: " << result.err;
  return result.exitCode == 0;
}

bool TestAuthority::WriteExtensions() {
  std::ofstream file(dir_ / "server.ext");
  // The IP alternative name lets clients that check the address accept the certificate for
  // 127.0.0.1.
  file << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  return static_cast<bool>(file.flush());
}

}  // namespace gedan::testing
