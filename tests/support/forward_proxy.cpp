/*
 * A minimal HTTP forward proxy on loopback. The constructor listens and starts an accepting
 * thread, which starts one relay thread per connection. Each relay reads one request head and
 * records its target and Proxy-Authorization under the mutex. It then rewrites the absolute target
 * into a path-only request with Connection: close and copies bytes both ways. The destructor sets
 * stopping_, shuts down the listener and joins the accepting thread before the relays, so no relay
 * is added while they are joined.
 */
#include "support/forward_proxy.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_listener.h"

namespace gedan::testing {
namespace {

// Loops because send may take only part of the bytes; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Accepts only IPv4 literals and the name localhost; any other name fails inet_pton and yields -1,
// which Relay answers with 502.
int ConnectTo(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &address.sin_addr) !=
          1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

ForwardProxy::ForwardProxy() {
  listener_ = ListenOnLoopback(64, &port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ForwardProxy::~ForwardProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  for (std::thread& relay : relays_) relay.join();
}

std::string ForwardProxy::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ForwardProxy::Targets() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return targets_;
}

std::vector<std::string> ForwardProxy::Authorizations() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return authorizations_;
}

void ForwardProxy::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 100 ms poll makes the loop recheck stopping_ at least ten times a second.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard<std::mutex> guard(mutex_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

// One request: read its head, rewrite it for the server, then copy bytes both ways until one
// side closes.
void ForwardProxy::Relay(int client) {
  std::string head;
  char buffer[16384];
  // Reads until the blank line or 64 KiB; bytes past the head that arrive in the same reads are
  // kept as rest and forwarded.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd waiting{client, POLLIN, 0};
    if (stopping_ || ::poll(&waiting, 1, 100) < 0) break;
    if (waiting.revents == 0) continue;
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t headEnd = head.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    ::close(client);
    return;
  }
  const std::string rest = head.substr(headEnd + 4);
  // The view keeps the last header's CRLF so that every header line, the last included, ends in
  // CRLF for the loop below.
  std::string_view lines(head.data(), headEnd + 2);
  const std::size_t firstEnd = lines.find("\r\n");
  const std::string_view requestLine = lines.substr(0, firstEnd);
  const std::size_t space1 = requestLine.find(' ');
  const std::size_t space2 = requestLine.rfind(' ');
  const std::string method(requestLine.substr(0, space1));
  const std::string target(requestLine.substr(space1 + 1, space2 - space1 - 1));
  const std::string version(requestLine.substr(space2 + 1));

  std::string authorization;
  std::string forwarded;
  for (std::size_t at = firstEnd + 2; at < lines.size();) {
    std::size_t end = lines.find("\r\n", at);
    std::string_view line = lines.substr(at, end - at);
    at = end + 2;
    // Recorded for Authorizations() and not forwarded; leading spaces are trimmed, and a request
    // without the header records an empty string.
    if (StartsWithNoCase(line, "Proxy-Authorization:")) {
      authorization = std::string(line.substr(std::strlen("Proxy-Authorization:")));
      while (!authorization.empty() && authorization.front() == ' ') authorization.erase(0, 1);
      continue;
    }
    // Dropped because the forwarded request always ends with its own Connection: close.
    if (StartsWithNoCase(line, "Proxy-Connection:") || StartsWithNoCase(line, "Connection:"))
      continue;
    forwarded.append(line).append("\r\n");
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    targets_.push_back(target);
    authorizations_.push_back(authorization);
  }

  // http://host:port/path -> host, port, /path
  const std::size_t hostStart = target.find("://");
  const std::size_t pathStart =
      hostStart == std::string::npos ? std::string::npos : target.find('/', hostStart + 3);
  int server = -1;
  if (hostStart != std::string::npos && target.starts_with("http://")) {
    const std::string authority = target.substr(hostStart + 3, pathStart - hostStart - 3);
    const std::size_t colon = authority.rfind(':');
    const std::string host = authority.substr(0, colon);
    const int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
    server = ConnectTo(host, port);
  }
  if (server < 0) {
    SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(client);
    return;
  }
  const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
  SendAll(server, method + " " + path + " " + version + "\r\n" + forwarded +
                      "Connection: close\r\n\r\n" + rest);

  // Copies whatever either side sends to the other until one side closes or fails, or the proxy
  // stops.
  pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  bool open = true;
  while (open && !stopping_) {
    if (::poll(ends, 2, 100) < 0) break;
    for (int side = 0; side < 2 && open; ++side) {
      if (ends[side].revents == 0) continue;
      ssize_t got = ::recv(ends[side].fd, buffer, sizeof buffer, 0);
      if (got <= 0 ||
          !SendAll(ends[1 - side].fd, std::string_view(buffer, static_cast<std::size_t>(got))))
        open = false;
    }
  }
  ::close(server);
  ::close(client);
}

}  // namespace gedan::testing
