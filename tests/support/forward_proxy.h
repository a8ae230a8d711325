#pragma once

// A plain HTTP forward proxy on 127.0.0.1 that records the target of every request it relays.
// It speaks the absolute form ("GET http://host:port/path HTTP/1.1") and no CONNECT: enough to
// tell whether a client sent a request through it. Each request gets a connection of its own to
// the server ("Connection: close"), so every request a client makes shows in Targets().
//
//   ForwardProxy proxy;
//   setenv("http_proxy", proxy.Url().c_str(), 1);
//   ... run the client ...
//   EXPECT_THAT(proxy.Targets(), Contains(HasSubstr("/share/list.html")));

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gedan::testing {

class ForwardProxy {
 public:
  ForwardProxy();
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  // "http://127.0.0.1:<port>".
  std::string Url() const;
  int port() const { return port_; }
  // The request targets relayed so far, in the order they arrived.
  std::vector<std::string> Targets() const;
  // The Proxy-Authorization values seen, one per request ("" when none came).
  std::vector<std::string> Authorizations() const;

 private:
  void AcceptLoop();
  void Relay(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::string> authorizations_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace gedan::testing
