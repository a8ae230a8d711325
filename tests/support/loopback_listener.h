#pragma once

// A listening TCP socket on 127.0.0.1 at a port the system picks, for the test servers that speak
// raw bytes (a one-answer server, hostile answers, a forward proxy).
//
//   int port = 0;
//   const int listener = ListenOnLoopback(16, &port);
//   ... ::accept(listener, nullptr, nullptr) ...
//   ::shutdown(listener, SHUT_RDWR);  // wakes a waiting accept
//   ::close(listener);

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace gedan::testing {

// The listening socket (close-on-exec, the address reusable at once), its port in `port`.
inline int ListenOnLoopback(int backlog, int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  ::listen(listener, backlog);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return listener;
}

}  // namespace gedan::testing
