#include "cli/failure_text.h"

#include "http/transfer_failure.h"
#include "text/encoding.h"

namespace gedan::cli {

std::string SongListFailureText(const SongListResult& result) {
  const std::string status = AnsiToUtf8(result.status);
  FailureFacts facts;
  if (result.outcome == SongListOutcome::kNoSongList) {
    facts = FactsOfStatusText(status);
    if (facts.cause == FailureCause::kNone) {
      facts.cause = FailureCause::kNoSongList;
      return PlainWords(facts) + (status.empty() ? "" : " (HTTP " + status + ")");
    }
    return PlainWords(facts);
  }
  facts = LastTransferFailure();
  std::string words =
      facts.cause == FailureCause::kNone ? std::string("the request failed") : PlainWords(facts);
  return status.empty() ? words : words + " [" + status + "]";
}

std::string TaskFailureText(const TaskResult& result) {
  const std::string detail = AnsiToUtf8(result.detail);
  switch (result.error) {
    case TaskError::kHttpStatus: {
      FailureFacts facts;
      facts.cause = FailureCause::kHttpStatus;
      facts.httpStatus = result.httpStatus;
      return PlainWords(facts);
    }
    case TaskError::kConnect:
    case TaskError::kTransfer: {
      const FailureFacts facts = FactsOfCurlText(detail);
      if (facts.cause == FailureCause::kNone || facts.cause == FailureCause::kOther)
        return detail.empty() ? "the transfer failed" : detail;
      return PlainWords(facts) + " [" + detail + "]";
    }
    default:
      return detail.empty() ? "failed" : detail;
  }
}

}  // namespace gedan::cli
