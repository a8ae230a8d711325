#pragma once

// A server for answers no well-behaved HTTP server would give: it accepts one connection on
// 127.0.0.1, reads the request head, sends the given bytes as they are and hangs up. Given pieces
// and a pause, it sends them one by one with the pause before each piece after the first.
//
//   OneAnswerServer server("HTTP/1.1 200 OK\nContent-Length: 2\n\nok");
//   WebAccess({.url = server.Url("/")});
//
//   OneAnswerServer slow({"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\nok"}, 500);

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_listener.h"

namespace gedan::testing {

class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::string answer)
      : OneAnswerServer(std::vector{std::move(answer)}, 0) {}
  OneAnswerServer(std::vector<std::string> pieces, int pauseMs)
      : pieces_(std::move(pieces)), pauseMs_(pauseMs) {
    listener_ = ListenOnLoopback(1, &port_);
    thread_ = std::thread([this] { ServeOne(); });
  }
  ~OneAnswerServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes an accept that is still waiting
    thread_.join();
    ::close(listener_);
  }
  OneAnswerServer(const OneAnswerServer&) = delete;
  OneAnswerServer& operator=(const OneAnswerServer&) = delete;

  // "127.0.0.1:<port>", as a proxy address.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return "http://" + Address() + path; }

 private:
  void ServeOne() {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char buffer[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
      const std::string& piece = pieces_[i];
      if (::send(client, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(client);
  }

  std::vector<std::string> pieces_;
  int pauseMs_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace gedan::testing
