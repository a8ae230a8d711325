#include "cli/failure_text.h"

#include <array>

#include "cli/curl_code_words.h"
#include "cli/http_status_words.h"
#include "cli/messages.h"
#include "download/task_failure_words.h"
#include "frontend/reason_words.h"
#include "http/transfer_failure.h"
#include "text/encoding.h"

namespace gedan::cli {
namespace {

// Why a certificate is not trusted, as http/transfer_failure.h names it.
constexpr std::array kTlsReasons = {
    N_("not valid yet"), N_("expired"),
    N_("self-signed"),   N_("issued by an unknown authority"),
    N_("revoked"),       N_("made for another host name"),
};

std::string TlsReasonText(const std::string& reason) {
  for (const char* known : kTlsReasons)
    if (reason == known) return _(known);
  return reason;
}

std::string ProxyRefusedText(long status) {
  if (status == 407)
    return _("the proxy refused the connection (HTTP 407: it wants a user name and password)");
  return Fill(_("the proxy refused the connection (HTTP {1})"), {std::to_string(status)});
}

std::string UntrustedText(const std::string& reason) {
  if (reason.empty()) return _("the server's certificate is not trusted");
  return Fill(_("the server's certificate is not trusted ({1})"), {TlsReasonText(reason)});
}

// The words for facts whose cause is known, from libcurl's code where its text tells it; empty
// when nothing of ours fits.
std::string FactsText(const FailureFacts& facts) {
  switch (facts.cause) {
    case FailureCause::kNone:
    case FailureCause::kNoSongList:
      return {};
    case FailureCause::kStopped:
      return _("stopped");
    case FailureCause::kHttpStatus:
      return HttpStatusWords(facts.httpStatus);
    case FailureCause::kProxyRefused:
      return ProxyRefusedText(facts.httpStatus);
    case FailureCause::kUntrusted:
      return UntrustedText(facts.tlsReason);
    default:
      break;
  }
  if (std::string words = CurlCodeWords(CurlCodeOfText(facts.detail), facts.host); !words.empty())
    return words;
  // libcurl's text was none of the table's: the cause, which its code gave, is still known.
  switch (facts.cause) {
    case FailureCause::kBadAddress:
      return CurlCodeWords(CURLE_URL_MALFORMAT, facts.host);
    case FailureCause::kHostNotFound:
      return CurlCodeWords(CURLE_COULDNT_RESOLVE_HOST, facts.host);
    case FailureCause::kProxyNotFound:
      return CurlCodeWords(CURLE_COULDNT_RESOLVE_PROXY, facts.host);
    case FailureCause::kRefused:
      return CurlCodeWords(CURLE_COULDNT_CONNECT, facts.host);
    case FailureCause::kTimedOut:
      return CurlCodeWords(CURLE_OPERATION_TIMEDOUT, facts.host);
    case FailureCause::kTls:
      return CurlCodeWords(CURLE_SSL_CONNECT_ERROR, facts.host);
    case FailureCause::kBroken:
      return facts.host.empty() ? std::string(_("the connection broke off"))
                                : Fill(_("the connection to {1} broke off"), {facts.host});
    default:
      return {};
  }
}

// "the request failed", with the number of the HTTP client's own failure ("711") but not its
// text, which is no words of the user's language.
std::string RequestFailedText(const std::string& status) {
  const long number = StatusOfText(status);
  if (number == 0) return _("the request failed");
  return Fill(_("the request failed ({1})"), {std::to_string(number)});
}

}  // namespace

std::string ReasonText(std::string_view english) {
  return MessagesInChinese() ? ReasonInChinese(english) : std::string(english);
}

std::string SongListFailureText(const SongListResult& result) {
  const std::string status = AnsiToUtf8(result.status);
  const long number = StatusOfText(status);
  if (number >= 400 && number < 600) return HttpStatusWords(number);
  if (result.outcome == SongListOutcome::kNoSongList) {
    if (number == 0) return _("the page holds no song list");
    return Fill(_("the page holds no song list (HTTP {1})"), {std::to_string(number)});
  }
  if (std::string words = FactsText(LastTransferFailure()); !words.empty()) return words;
  return RequestFailedText(status);
}

std::string ConnectionFailureText(std::string_view detail) {
  // The engine's own sentence about a stalled song quotes the last try's libcurl text.
  constexpr std::string_view kLastTry = "; last try: ";
  if (const std::size_t at = detail.find(kLastTry); at != std::string_view::npos) {
    return Fill(_("{1}; last try: {2}"),
                {ReasonText(detail.substr(0, at)),
                 ConnectionFailureText(detail.substr(at + kLastTry.size()))});
  }
  // A busy server's status, as the engine notes it: "HTTP 503".
  if (detail.starts_with("HTTP ")) {
    if (const long status = StatusOfText(detail.substr(5)); status != 0)
      return HttpStatusWords(status);
  }
  const FailureFacts facts = FactsOfCurlText(detail);
  if (facts.cause == FailureCause::kProxyRefused && facts.httpStatus != 0)
    return ProxyRefusedText(facts.httpStatus);
  if (facts.cause == FailureCause::kUntrusted) return UntrustedText(facts.tlsReason);
  if (std::string words = CurlCodeWords(CurlCodeOfText(detail), facts.host); !words.empty())
    return words;
  // The engine's own sentences ("no data for 60000 ms"), and libcurl's text for what the table
  // does not know, which is better than nothing.
  return ReasonText(detail.empty() ? std::string_view("the transfer failed") : detail);
}

std::string TaskFailureText(const TaskResult& result) {
  const std::string detail = AnsiToUtf8(result.detail);
  switch (result.error) {
    case TaskError::kHttpStatus:
      return HttpStatusWords(result.httpStatus);
    case TaskError::kConnect:
    case TaskError::kTransfer:
      return ConnectionFailureText(detail);
    default:
      return ReasonText(detail.empty() ? std::string("failed") : detail);
  }
}

std::string SongFailureText(const SongReport& report) {
  if (report.engine.outcome != TaskOutcome::kNone && report.engine.error != TaskError::kNone)
    return TaskFailureText(report.engine);
  // The play-info request's status text may be a server's status line.
  const std::string why = AnsiToUtf8(report.why);
  constexpr std::string_view kNoPlayInfo = "no play-info answer (";
  if (why.starts_with(kNoPlayInfo) && why.ends_with(')')) {
    const std::string status = why.substr(kNoPlayInfo.size(), why.size() - kNoPlayInfo.size() - 1);
    const long number = StatusOfText(status);
    if (number == 0) return _("no play-info answer");
    return Fill(_("no play-info answer ({1})"),
                {number >= 400 && number < 600 ? HttpStatusWords(number) : std::to_string(number)});
  }
  return ReasonText(SongFailureWords(report));
}

}  // namespace gedan::cli
