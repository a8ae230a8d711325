#pragma once

// What went wrong with a request, in terms a user can act on, and plain words for it.
//
//   FailureFacts facts = LastTransferFailure();          // after a page request failed
//   if (facts.cause == FailureCause::kNone) facts = FactsOfStatusText(status);
//   std::cerr << "cannot fetch " << link << ": " << PlainWords(facts) << '\n';
//
// The words are English sentences without the program's name, meant to follow a colon.

#include <string>
#include <string_view>

#include <curl/curl.h>

namespace gedan {

enum class FailureCause {
  kNone,
  kBadAddress,     // the URL cannot be parsed or names no known scheme
  kHostNotFound,   // the server's name does not resolve
  kProxyNotFound,  // the proxy's name does not resolve
  kRefused,        // nothing listens at the address (or a firewall says so)
  kTimedOut,       // no connection, or no byte for too long
  kUntrusted,      // the server's certificate failed verification
  kTls,            // the TLS handshake failed otherwise
  kProxyRefused,   // the proxy answered the tunnel request with an error status
  kBroken,         // the connection broke off mid-way, or the answer made no sense
  kHttpStatus,     // the server answered with an error status
  kNoSongList,     // a page arrived but it holds no song list
  kStopped,        // the user stopped it
  kOther,          // anything else: `detail` says what
};

struct FailureFacts {
  FailureCause cause = FailureCause::kNone;
  std::string host;        // the server (or proxy) concerned, when known
  long httpStatus = 0;     // kHttpStatus, kProxyRefused
  std::string statusText;  // "404 Not Found" when the whole status line is known
  std::string tlsReason;   // kUntrusted: "self-signed", "expired", ...
  std::string detail;      // libcurl's own text, for kOther and kTls
};

// From a libcurl transfer that just ended with `code` (CURLE_OK gives kNone).
FailureFacts FactsOfTransfer(CURL* easy, CURLcode code, std::string_view errorText = {});

// From libcurl's error text alone, as a download's result keeps it ("Could not resolve host:
// example.invalid", "SSL certificate problem: self-signed certificate").
FailureFacts FactsOfCurlText(std::string_view errorText);

// From a response status line's text ("404 Not Found"): kHttpStatus for 400 to 599, else kNone.
FailureFacts FactsOfStatusText(std::string_view statusText);

// The facts of the last transfer of a page request made on this thread (WebAccess, the notice
// read), kNone when it succeeded or after ForgetLastTransferFailure.
FailureFacts LastTransferFailure();
void ForgetLastTransferFailure();
// Called by the transfer code when a request's transfer ends.
void NoteTransferEnd(CURL* easy, CURLcode code, std::string_view errorText);

// "the server's certificate is not trusted (self-signed)", "cannot find the server example.invalid
// (name lookup failed)", ...
std::string PlainWords(const FailureFacts& facts);

}  // namespace gedan
