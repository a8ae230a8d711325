/*
 * Turns a failed task into the plain words the front ends show. An HTTP status becomes PlainWords
 * of that status. A connect or transfer failure becomes the words FactsOfCurlText finds in
 * libcurl's text. Other errors fall back to the task's own detail, or to the run's reason when the
 * engine reported no error for the song.
 */
#include "download/task_failure_words.h"

#include "http/transfer_failure.h"
#include "text/encoding.h"

namespace gedan {

std::string ConnectionFailureWords(std::string_view detail) {
  const FailureFacts facts = FactsOfCurlText(detail);
  if (facts.cause == FailureCause::kNone || facts.cause == FailureCause::kOther)
    return detail.empty() ? "the transfer failed" : std::string(detail);
  const std::string words = PlainWords(facts);
  // The words may quote the library's text already (a failed TLS handshake).
  if (words.find(detail) != std::string::npos) return words;
  return words + " [" + std::string(detail) + "]";
}

std::string TaskFailureWords(const TaskResult& result) {
  const std::string detail = AnsiToUtf8(result.detail);
  switch (result.error) {
    case TaskError::kHttpStatus: {
      FailureFacts facts;
      facts.cause = FailureCause::kHttpStatus;
      facts.httpStatus = result.httpStatus;
      return PlainWords(facts);
    }
    case TaskError::kConnect:
    case TaskError::kTransfer:
      return ConnectionFailureWords(detail);
    default:
      return detail.empty() ? "failed" : detail;
  }
}

std::string SongFailureWords(const SongReport& report) {
  if (report.engine.outcome != TaskOutcome::kNone && report.engine.error != TaskError::kNone)
    return TaskFailureWords(report.engine);
  return report.why.empty() ? std::string("failed") : AnsiToUtf8(report.why);
}

}  // namespace gedan
