// The words both front ends give for a failed song or connection.

#include <string>

#include <gtest/gtest.h>

#include "download/task_failure_words.h"

namespace gedan {
namespace {

// Each detail passes through ConnectionFailureWords: a recognised cause is named first and the
// library's text follows once in brackets, a TLS failure already quotes it in its own words, an
// unrecognised detail comes back unchanged and an empty one gets the generic words.
TEST(ConnectionFailureWordsTest, NameTheCauseThenQuoteTheLibraryOnce) {
  struct Case {
    const char* detail;
    const char* words;
  };
  const Case cases[] = {
      {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "cannot connect to 127.0.0.1 (connection refused) [Failed to connect to 127.0.0.1 port 9 "
       "after 0 ms: Couldn't connect to server]"},
      {"no data for 10000 ms",
       "the server did not answer in time (timed out) [no data for 10000 ms]"},
      // The words quote a failed handshake's text already: it is not said twice.
      {"OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to h:443",
       "the secure connection (TLS) to the server failed (OpenSSL SSL_connect: SSL_ERROR_SYSCALL "
       "in connection to h:443)"},
      {"something odd", "something odd"},
      {"", "the transfer failed"},
  };
  // Streaming the detail after the check names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(ConnectionFailureWords(c.detail), c.words) << c.detail;
}

// A report whose engine outcome is kFailed is worded from the engine's HTTP status; with no engine
// failure the run's own `why` is given, and a default report with neither gives "failed".
TEST(SongFailureWordsTest, TheEngineCauseWhenItsTransferFailedElseTheRunsWords) {
  SongReport report;
  report.engine.outcome = TaskOutcome::kFailed;
  report.engine.error = TaskError::kHttpStatus;
  report.engine.httpStatus = 404;
  report.engine.detail = "HTTP 404";
  EXPECT_EQ(SongFailureWords(report), "the server answered HTTP 404");

  SongReport untried;
  untried.why = "no play URL";
  EXPECT_EQ(SongFailureWords(untried), "no play URL");
  EXPECT_EQ(SongFailureWords(SongReport{}), "failed");
}

}  // namespace
}  // namespace gedan
