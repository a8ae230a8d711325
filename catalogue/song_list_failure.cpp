/*
 * Puts a FetchSongList that filled nothing into words. A page without a song list is explained by
 * its HTTP status text. Any other failure is explained by this thread's last transfer failure,
 * with the status appended unless the transfer was stopped.
 */
#include "catalogue/song_list_failure.h"

#include "http/transfer_failure.h"
#include "text/encoding.h"

namespace gedan {

std::string SongListFailureWords(const SongListResult& result) {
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
  if (facts.cause == FailureCause::kStopped) return PlainWords(facts);
  std::string words =
      facts.cause == FailureCause::kNone ? std::string("the request failed") : PlainWords(facts);
  return status.empty() ? words : words + " [" + status + "]";
}

}  // namespace gedan
