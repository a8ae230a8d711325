#pragma once

// How every request of gedan reaches the network: which proxy it goes through and which
// certificate authorities it trusts. One process-wide setting that the front ends fill from the
// user's options and that every transfer (page requests, play info, covers, song audio) reads
// when it is set up.
//
//   SetNetworkSettings({.proxyMode = ProxyMode::kExplicit, .proxy = "http://u:p@proxy:3128"});
//   ...
//   ApplyNetworkSettings(easy);  // in ApplyCommonOptions, for every transfer
//
// Proxy rule: an explicit proxy (or an explicit "no proxy") wins; otherwise the environment
// decides exactly as curl reads it (http_proxy, https_proxy, all_proxy and no_proxy, upper-case
// forms but HTTP_PROXY included).
//
// Certificates: verification is always on. The authorities trusted are those of the file given
// explicitly, else of $CURL_CA_BUNDLE, else of $SSL_CERT_FILE (and the folder $SSL_CERT_DIR),
// else the system's store.

#include <string>
#include <string_view>

#include <curl/curl.h>

namespace gedan {

enum class ProxyMode {
  kEnvironment,  // curl's environment variables decide, request by request
  kExplicit,     // every request goes through `proxy`
  kDirect,       // no request goes through a proxy, whatever the environment says
};

struct NetworkSettings {
  ProxyMode proxyMode = ProxyMode::kEnvironment;
  // "[scheme://][user[:password]@]host[:port]": http (the default scheme), https, socks4,
  // socks4a, socks5 or socks5h; port 1080 when none is given. Used with kExplicit only.
  std::string proxy;
  // A PEM file of trusted authorities; empty: the environment's or the system's.
  std::string caFile;

  bool operator==(const NetworkSettings&) const = default;
};

void SetNetworkSettings(const NetworkSettings& settings);
NetworkSettings CurrentNetworkSettings();

// The proxy rule and the trusted authorities of the current settings, on one transfer's handle.
void ApplyNetworkSettings(CURL* easy);

// Whether a request may reach its server through a proxy spoken to over TLS (an explicit or
// environment proxy of the scheme https): the bytes on the socket are then not the answer's own.
bool ProxyMayUseTls();

// Why `proxy` cannot be used as an explicit proxy, or an empty text when it can.
std::string ProxyProblem(std::string_view proxy);

}  // namespace gedan
