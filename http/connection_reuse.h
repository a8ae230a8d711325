#pragma once

// Connections kept open between the requests of one thread, for as long as a scope lasts. Each
// request otherwise opens a connection of its own and closes it at its end; a download worker asks
// the same service for the play information of song after song, and then pays a connection (and
// a TLS handshake) for each. Within the scope the next request to the same host, port, proxy and
// security settings takes the last one's connection; the scope's end closes them all, so nothing
// stays open after the work that wanted them.
//
//   ConnectionReuseScope reuse;   // on the worker's thread, for its run
//   ... WebAccess(...) ...        // requests of this thread share their connections

#include <curl/curl.h>

namespace gedan {

class ConnectionReuseScope {
 public:
  ConnectionReuseScope();
  // Closes the connections kept; every request of the scope must have ended.
  ~ConnectionReuseScope();
  ConnectionReuseScope(const ConnectionReuseScope&) = delete;
  ConnectionReuseScope& operator=(const ConnectionReuseScope&) = delete;

 private:
  CURLSH* share_ = nullptr;
  CURLSH* previous_ = nullptr;
};

// The connections of the innermost scope on this thread, for a request's CURLOPT_SHARE; null
// outside any scope.
CURLSH* CurrentConnectionShare();

}  // namespace gedan
