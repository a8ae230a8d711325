#pragma once

// A server for hostile answers to many requests: each connection on 127.0.0.1 gets one request
// read and one answer of the test's own bytes, then the server hangs up. Unlike an HTTP library
// it sends whatever it is given: repeated or contradicting header lines, framing that lies,
// header lines of any length. Connections are served at once, each on a thread of its own, so a
// client may fetch parts of a file over several of them.
//
//   RawAnswerServer server([](const RawRequest& request) {
//     return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
//   });
//   AddTask(... server.Url("/song.mp3") ...);
//   server.Requests()  // every request head, in the order they came

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_listener.h"

namespace gedan::testing {

struct RawRequest {
  std::string head;  // the request line and header lines, as sent

  // The value of a header ("" when absent); the name is matched without letter case.
  std::string Header(const std::string& name) const {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
      at += 2;
      if (head.size() - at > name.size() && head[at + name.size()] == ':' &&
          std::equal(name.begin(), name.end(), head.begin() + static_cast<long>(at),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        std::size_t start = at + name.size() + 1;
        while (start < head.size() && head[start] == ' ') ++start;
        return head.substr(start, head.find("\r\n", start) - start);
      }
    }
    return "";
  }
};

class RawAnswerServer {
 public:
  using Answer = std::function<std::string(const RawRequest&)>;

  // With `bodyBytesPerSecond`, what follows the header block of each answer trickles out at that
  // pace, a byte at a time.
  explicit RawAnswerServer(Answer answer, int bodyBytesPerSecond = 0)
      : answer_(std::move(answer)), pace_(bodyBytesPerSecond) {
    listener_ = ListenOnLoopback(16, &port_);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~RawAnswerServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    acceptor_.join();
    std::vector<std::thread> clients;
    {
      std::lock_guard lock(mutex_);
      for (int client : open_) ::shutdown(client, SHUT_RDWR);
      clients.swap(clients_);
    }
    for (std::thread& client : clients) client.join();
    ::close(listener_);
  }
  RawAnswerServer(const RawAnswerServer&) = delete;
  RawAnswerServer& operator=(const RawAnswerServer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<RawRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Accept() {
    while (!stopping_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      open_.push_back(client);
      clients_.emplace_back([this, client] { Serve(client); });
    }
  }

  void Serve(int client) {
    RawRequest request;
    char buffer[4096];
    while (request.head.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.head.append(buffer, static_cast<std::size_t>(n));
    }
    if (request.head.find("\r\n\r\n") != std::string::npos) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string answer = answer_(request);
      const std::size_t head = answer.find("\r\n\r\n");
      std::size_t sent = 0;
      while (sent < answer.size() && !stopping_) {
        std::size_t size = answer.size() - sent;
        if (pace_ > 0 && head != std::string::npos && sent >= head + 4) {
          std::this_thread::sleep_for(std::chrono::microseconds(1000000 / pace_));
          size = 1;
        } else if (pace_ > 0 && head != std::string::npos) {
          size = head + 4 - sent;
        }
        const auto n = ::send(client, answer.data() + sent, size, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::shutdown(client, SHUT_WR);
    // Read what the client still sends until it hangs up, so that the close resets nothing.
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    std::lock_guard lock(mutex_);
    std::erase(open_, client);
    ::close(client);
  }

  Answer answer_;
  int pace_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> clients_;
  std::vector<RawRequest> requests_;
};

}  // namespace gedan::testing
