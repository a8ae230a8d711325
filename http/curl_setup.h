#pragma once

// The libcurl set-up every transfer of gedan shares (page requests and song downloads): one global
// initialisation, and the options that make a transfer behave the same everywhere.
//
//   if (!InitCurlOnce()) return Failure();
//   StallGuard guard;
//   ApplyCommonOptions(easy, {.connectTimeoutMs = 30000, .stallTimeoutMs = 30000}, &guard);
//
// Time-outs bound what a user would call "hanging", not the length of the transfer: name
// resolution plus connecting, and any stretch in which no byte moves in either direction. A large
// file on a slow but steady link therefore always arrives.

#include <chrono>
#include <string_view>

#include <curl/curl.h>

namespace gedan {

// The request header lines every request of gedan carries, so that page reads and song downloads
// look like one and the same client to the service.
inline constexpr std::string_view kUserAgentLine =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
inline constexpr std::string_view kAcceptLanguageLine = "Accept-Language: zh-cn";

// curl_global_init, once per process and thread-safe; false when it failed (then no transfer can
// run).
bool InitCurlOnce();

struct TransferOptions {
  int connectTimeoutMs = 30000;
  int stallTimeoutMs = 30000;
  bool followRedirects = true;
  int maxRedirects = 10;
};

// The clock of the stall time-out. It lives as long as the transfer and is read by curl's progress
// callback; fired() tells afterwards whether it ended the transfer.
class StallGuard {
 public:
  // Given the transfer's handle, header bytes received count as progress as well (curl's progress
  // counts cover bodies only, and a server may take its time over a header block).
  void Start(int stallTimeoutMs, CURL* easy = nullptr);
  // Whether the transfer has to stop now, given the byte counts so far.
  bool Expired(curl_off_t downloaded, curl_off_t uploaded);
  bool fired() const { return fired_; }

 private:
  std::chrono::milliseconds limit_{0};
  std::chrono::steady_clock::time_point lastProgress_{};
  CURL* easy_ = nullptr;
  curl_off_t lastDownloaded_ = -1;
  curl_off_t lastUploaded_ = -1;
  long lastHeaderBytes_ = -1;
  bool fired_ = false;
};

// Time-outs, redirects (at most maxRedirects, http and https only), HTTP/1.1, verified TLS
// certificates and host names, the user's proxy and trusted authorities (network_settings.h), no
// signals, and no content decoding: the body arrives as the server sent it. `guard` must outlive
// the transfer.
void ApplyCommonOptions(CURL* easy, const TransferOptions& options, StallGuard* guard);

}  // namespace gedan
