/*
 * Sorts a failed libcurl transfer into a FailureCause, with the host, HTTP status and TLS reason
 * that go with it, and words it for the user. FactsOfTransfer starts from the CURLcode. It then
 * refines the cause with what the easy handle reports (effective URL, a proxy's CONNECT status,
 * the TLS verification result) and with the error text. FactsOfCurlText reads an error text alone,
 * and FactsOfStatusText a status line. NoteTransferEnd stores each ending transfer's facts in a
 * per-thread slot, which LastTransferFailure reads and ForgetLastTransferFailure clears.
 * PlainWords turns facts into one sentence.
 */
#include "http/transfer_failure.h"

#include <array>
#include <utility>

#include "http/cancel_token.h"

namespace gedan {
namespace {

// Per thread: a caller sees only the transfers its own thread ended, and the slot holds default
// facts until the first NoteTransferEnd there.
thread_local FailureFacts lastFailure;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The word after `lead` in `text`, up to the next blank: the name in "Could not resolve host: x".
std::string NameAfter(std::string_view text, std::string_view lead) {
  // NameAfter("Could not resolve host: example.org; x", "resolve host: ") gives "example.org".
  // Without the lead the result is empty.
  auto start = text.find(lead);
  if (start == std::string_view::npos) return {};
  start += lead.size();
  auto end = text.find_first_of(" ;,", start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

// OpenSSL's verification result codes (X509_V_ERR_*) that a user can do something about.
std::string TlsReasonOfVerifyResult(long result) {
  // Codes not listed give an empty reason, and FactsOfTransfer then tries the error text.
  switch (result) {
    case 9:
      return "not valid yet";
    case 10:
      return "expired";
    case 18:
      return "self-signed";
    case 19:
    case 20:
    case 21:
      return "issued by an unknown authority";
    case 23:
      return "revoked";
    case 62:
      return "made for another host name";
    default:
      return {};
  }
}

// The same from libcurl's text, which names OpenSSL's reason.
std::string TlsReasonOfText(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kReasons = {{
      {"self-signed certificate in certificate chain", "issued by an unknown authority"},
      {"self signed certificate in certificate chain", "issued by an unknown authority"},
      {"self-signed certificate", "self-signed"},
      {"self signed certificate", "self-signed"},
      {"unable to get local issuer certificate", "issued by an unknown authority"},
      {"certificate has expired", "expired"},
      {"certificate is not yet valid", "not valid yet"},
      {"subject name", "made for another host name"},
      {"certificate revoked", "revoked"},
  }};
  // The first hit wins, so the "in certificate chain" forms must stay ahead of the plain
  // self-signed ones, whose words they contain.
  for (const auto& [words, reason] : kReasons)
    if (Contains(text, words)) return std::string(reason);
  return {};
}

std::string HostOfUrl(const char* url) {
  if (url == nullptr) return {};
  std::string_view text(url);
  auto start = text.find("://");
  // Without "://" the whole text is taken to start with the authority.
  start = start == std::string_view::npos ? 0 : start + 3;
  auto end = text.find_first_of("/?#", start);
  std::string_view authority =
      text.substr(start, end == std::string_view::npos ? end : end - start);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) return std::string(authority.substr(0, authority.find(']') + 1));
  return std::string(authority.substr(0, authority.find(':')));
}

// The facts a code tells by itself; the host and reasons are filled in by the callers.
FailureCause CauseOfCode(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return FailureCause::kNone;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FailureCause::kBadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
      return FailureCause::kHostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FailureCause::kProxyNotFound;
    case CURLE_COULDNT_CONNECT:
      return FailureCause::kRefused;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:  // the stall guard: no byte moved for too long
      return FailureCause::kTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
      return FailureCause::kUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return FailureCause::kTls;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return FailureCause::kBroken;
    default:
      return FailureCause::kOther;
  }
}

}  // namespace

FailureFacts FactsOfCurlText(std::string_view errorText) {
  FailureFacts facts;
  facts.detail = std::string(errorText);
  // An empty text returns facts with no cause set and an empty detail.
  if (errorText.empty()) return facts;
  // The order of branches matters. A connect failure text may also say "Timeout", so it is checked
  // before the plain time-out branch. The named TLS reasons come before the generic SSL/TLS match.
  if (Contains(errorText, "Could not resolve proxy")) {
    facts.cause = FailureCause::kProxyNotFound;
    facts.host = NameAfter(errorText, "resolve proxy: ");
  } else if (Contains(errorText, "Could not resolve host") ||
             Contains(errorText, "Couldn't resolve host")) {
    facts.cause = FailureCause::kHostNotFound;
    facts.host = NameAfter(errorText, "resolve host: ");
  } else if (Contains(errorText, "CONNECT tunnel failed") ||
             Contains(errorText, "Received HTTP code")) {
    facts.cause = FailureCause::kProxyRefused;
    // The status is the first digits after "response", else after "code": "CONNECT tunnel failed,
    // response 407" gives 407. Three characters from the first digit go to std::stol.
    auto digits = errorText.find_first_of("0123456789", errorText.find("response"));
    if (digits == std::string_view::npos)
      digits = errorText.find_first_of("0123456789", errorText.find("code"));
    if (digits != std::string_view::npos)
      facts.httpStatus = std::stol(std::string(errorText.substr(digits, 3)));
  } else if (Contains(errorText, "Failed to connect to") ||
             Contains(errorText, "Connection refused")) {
    // "Failed to connect to h port 80 after 10001 ms: Timeout was reached" is no refusal.
    const bool timedOut = Contains(errorText, "timed out") || Contains(errorText, "Timeout");
    facts.cause = timedOut ? FailureCause::kTimedOut : FailureCause::kRefused;
    facts.host = NameAfter(errorText, "connect to ");
  } else if (Contains(errorText, "timed out") || Contains(errorText, "Timeout") ||
             Contains(errorText, "no data for")) {
    facts.cause = FailureCause::kTimedOut;
  } else if (std::string reason = TlsReasonOfText(errorText); !reason.empty()) {
    facts.cause = FailureCause::kUntrusted;
    facts.tlsReason = reason;
  } else if (Contains(errorText, "SSL") || Contains(errorText, "TLS")) {
    facts.cause = FailureCause::kTls;
  } else if (errorText.starts_with("HTTP ")) {
    // FactsOfStatusText starts from fresh facts, so the detail is set again afterwards. "HTTP 404
    // Not Found" gives kHttpStatus 404, and "HTTP 200" gives kOther.
    facts = FactsOfStatusText(errorText.substr(5));
    if (facts.cause == FailureCause::kNone) facts.cause = FailureCause::kOther;
    facts.detail = std::string(errorText);
  } else {
    facts.cause = FailureCause::kOther;
  }
  return facts;
}

FailureFacts FactsOfTransfer(CURL* easy, CURLcode code, std::string_view errorText) {
  FailureFacts facts;
  facts.cause = CauseOfCode(code);
  // A CURLE_OK transfer leaves host, detail and the other facts unset.
  if (facts.cause == FailureCause::kNone) return facts;
  // A stop ends a transfer as the stall guard does: the token tells them apart.
  const CancelToken* token = CurrentCancelToken();
  if (code == CURLE_ABORTED_BY_CALLBACK && token != nullptr && token->cancelled()) {
    facts.cause = FailureCause::kStopped;
    return facts;
  }
  // Without a libcurl error text, curl_easy_strerror's generic words for the code are used.
  facts.detail = errorText.empty() ? std::string(curl_easy_strerror(code)) : std::string(errorText);
  const char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  facts.host = HostOfUrl(url);
  long connectCode = 0;
  // connectCode stays 0 when no proxy CONNECT answered. An answer of 300 or more is reported as
  // the proxy's refusal, whatever cause the code gave.
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  if (connectCode >= 300) {
    facts.cause = FailureCause::kProxyRefused;
    facts.httpStatus = connectCode;
    return facts;
  }
  if (facts.cause == FailureCause::kProxyNotFound || facts.cause == FailureCause::kRefused) {
    // The text names the proxy when the proxy is what could not be reached.
    if (std::string named = FactsOfCurlText(errorText).host; !named.empty()) facts.host = named;
  }
  if (facts.cause == FailureCause::kUntrusted || facts.cause == FailureCause::kTls) {
    // Reasons are tried in this order: OpenSSL's verify result, then the error text, then the
    // host-name default for kUntrusted. Any reason found turns kTls into kUntrusted. For example,
    // CURLE_SSL_CONNECT_ERROR with the text "certificate has expired" ends as kUntrusted with
    // "expired".
    long verifyResult = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    facts.tlsReason = TlsReasonOfVerifyResult(verifyResult);
    if (facts.tlsReason.empty()) facts.tlsReason = TlsReasonOfText(errorText);
    // libcurl checks the host name itself and leaves OpenSSL's result at "fine".
    if (facts.tlsReason.empty() && facts.cause == FailureCause::kUntrusted)
      facts.tlsReason = "made for another host name";
    if (!facts.tlsReason.empty()) facts.cause = FailureCause::kUntrusted;
  }
  return facts;
}

FailureFacts FactsOfStatusText(std::string_view statusText) {
  FailureFacts facts;
  long code = 0;
  std::size_t digits = 0;
  // Reads at most three leading digits. "503 Service Unavailable" gives kHttpStatus 503 and keeps
  // the whole text; "99 x" and "301 Moved" give facts with no cause set.
  while (digits < statusText.size() && digits < 3 && statusText[digits] >= '0' &&
         statusText[digits] <= '9') {
    code = code * 10 + (statusText[digits] - '0');
    ++digits;
  }
  // 700 and up are the HTTP client's own failure texts, no answer of a server.
  if (digits == 3 && code >= 400 && code < 600) {
    facts.cause = FailureCause::kHttpStatus;
    facts.httpStatus = code;
    facts.statusText = std::string(statusText);
  }
  return facts;
}

FailureFacts LastTransferFailure() {
  return lastFailure;
}

void ForgetLastTransferFailure() {
  lastFailure = {};
}

void NoteTransferEnd(CURL* easy, CURLcode code, std::string_view errorText) {
  // Overwrites the thread's slot at every end, success included, so a later successful transfer
  // clears an earlier failure.
  lastFailure = FactsOfTransfer(easy, code, errorText);
}

std::string PlainWords(const FailureFacts& facts) {
  // An empty host reads as "the server", except in the proxy case, which leaves the name out
  // instead.
  const std::string host = facts.host.empty() ? "the server" : facts.host;
  switch (facts.cause) {
    case FailureCause::kNone:
      return "no failure";
    case FailureCause::kBadAddress:
      return "the address is no valid http or https link";
    case FailureCause::kHostNotFound:
      return "cannot find the server " + host + " (name lookup failed)";
    case FailureCause::kProxyNotFound:
      return "cannot find the proxy " + (facts.host.empty() ? std::string() : facts.host + " ") +
             "(name lookup failed)";
    case FailureCause::kRefused:
      return "cannot connect to " + host + " (connection refused)";
    case FailureCause::kTimedOut:
      return host + " did not answer in time (timed out)";
    case FailureCause::kUntrusted:
      return "the server's certificate is not trusted" +
             (facts.tlsReason.empty() ? std::string() : " (" + facts.tlsReason + ")");
    case FailureCause::kTls:
      return "the secure connection (TLS) to " + host + " failed" +
             (facts.detail.empty() ? std::string() : " (" + facts.detail + ")");
    case FailureCause::kProxyRefused:
      return "the proxy refused the connection (HTTP " + std::to_string(facts.httpStatus) +
             (facts.httpStatus == 407 ? ", it wants a user name and password)" : ")");
    case FailureCause::kBroken:
      return "the connection to " + host + " broke off";
    case FailureCause::kHttpStatus:
      return "the server answered HTTP " +
             (facts.statusText.empty() ? std::to_string(facts.httpStatus) : facts.statusText);
    case FailureCause::kNoSongList:
      return "the page holds no song list";
    case FailureCause::kStopped:
      return "stopped";
    case FailureCause::kOther:
      // kOther shows libcurl's own text as it is, when there is one.
      return facts.detail.empty() ? "the request failed" : facts.detail;
  }
  // Reached only for a value outside the enum's cases.
  return "the request failed";
}

}  // namespace gedan
