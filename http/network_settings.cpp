/*
 * Keeps one process-wide NetworkSettings behind a mutex and turns it into libcurl options when
 * asked. SetNetworkSettings replaces the whole value under the lock, and readers take a copy under
 * it. ApplyNetworkSettings and ProxyMayUseTls therefore work from a snapshot that a concurrent
 * SetNetworkSettings cannot change halfway. ProxyProblem does not read the stored settings: it
 * checks a proxy address on its own by parsing it with libcurl's URL API.
 */
#include "http/network_settings.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <strings.h>

namespace gedan {
namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

// Starts as a default NetworkSettings: environment proxy mode and no CA file.
NetworkSettings& Settings() {
  static NetworkSettings settings;
  return settings;
}

// A variable that is set and not empty, or null.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

void SetNetworkSettings(const NetworkSettings& settings) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  Settings() = settings;
}

NetworkSettings CurrentNetworkSettings() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  return Settings();
}

bool ProxyMayUseTls() {
  const NetworkSettings settings = CurrentNetworkSettings();
  auto tls = [](const char* proxy) {
    return proxy != nullptr && strncasecmp(proxy, "https:", 6) == 0;
  };
  switch (settings.proxyMode) {
    case ProxyMode::kDirect:
      return false;
    case ProxyMode::kExplicit:
      return tls(settings.proxy.c_str());
    case ProxyMode::kEnvironment:
      // The variables libcurl reads for a plain HTTP address.
      return tls(Environment("http_proxy")) || tls(Environment("all_proxy")) ||
             tls(Environment("ALL_PROXY"));
  }
  // Reached only for a value outside the three modes, and then it answers that TLS may be used.
  return true;
}

void ApplyNetworkSettings(CURL* easy) {
  const NetworkSettings settings = CurrentNetworkSettings();
  switch (settings.proxyMode) {
    case ProxyMode::kEnvironment:
      // Unset, libcurl reads the proxy variables itself for each URL, no_proxy included.
      curl_easy_setopt(easy, CURLOPT_PROXY, nullptr);
      curl_easy_setopt(easy, CURLOPT_NOPROXY, nullptr);
      break;
    case ProxyMode::kExplicit:
      curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy.c_str());
      // The user named the proxy for this run: no_proxy from the environment does not undo it.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
      break;
    case ProxyMode::kDirect:
      // An empty string stops libcurl from using any proxy, the proxy environment variables
      // included.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      break;
  }

  // libcurl itself reads none of these; curl's command line tool does, in this order.
  const char* caFile = !settings.caFile.empty() ? settings.caFile.c_str() : nullptr;
  const char* caDirectory = nullptr;
  // With no explicit file, CURL_CA_BUNDLE is tried first. SSL_CERT_FILE and SSL_CERT_DIR are read
  // only when that is unset too, so SSL_CERT_DIR counts even without SSL_CERT_FILE.
  if (caFile == nullptr) caFile = Environment("CURL_CA_BUNDLE");
  if (caFile == nullptr) {
    caFile = Environment("SSL_CERT_FILE");
    caDirectory = Environment("SSL_CERT_DIR");
  }
  if (caFile != nullptr) {
    // The same authorities go to the proxy's certificate check, so an https proxy is verified as
    // the server is. When neither option is set, libcurl keeps its own default store.
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, caFile);
  }
  if (caDirectory != nullptr) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, caDirectory);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, caDirectory);
  }
}

std::string ProxyProblem(std::string_view proxy) {
  if (proxy.empty()) return "the proxy address is empty";
  std::string address(proxy);
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about "literal" + a string in Release.
  if (address.find("://") == std::string::npos) address.insert(0, "http://");
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return "out of memory";
  // CURLU_NON_SUPPORT_SCHEME lets schemes such as socks5h parse; whether a scheme is accepted is
  // decided by the list below.
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    std::string problem = "'";
    problem.append(proxy);
    problem += "' is no proxy address ([scheme://][user:password@]host[:port])";
    return problem;
  }
  static constexpr std::array<std::string_view, 6> kSchemes = {"http",    "https",  "socks4",
                                                               "socks4a", "socks5", "socks5h"};
  const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  bool known = false;
  for (std::string_view candidate : kSchemes) known = known || scheme == candidate;
  if (!known)
    return "the proxy scheme '" + scheme +
           "' is none of http, https, socks4, socks4a, socks5, socks5h";
  if (UrlPart(url.get(), CURLUPART_HOST).empty()) return "the proxy address has no host";
  const std::string path = UrlPart(url.get(), CURLUPART_PATH);
  if (!path.empty() && path != "/")
    return "a proxy address has no path ('" + std::string(proxy) + "')";
  return {};
}

}  // namespace gedan
