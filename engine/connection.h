#pragma once

// One of a Download object's connections: a curl easy handle that outlives the tasks (so that a
// kept-alive connection serves the next song too), and what the running task knows of the
// transfer on it.

#include <chrono>
#include <cstdint>
#include <vector>

#include <curl/curl.h>

#include "engine/response_headers.h"
#include "http/curl_setup.h"

namespace gedan::engine {

class TaskRun;

// Why a transfer ended early on the engine's own request.
// kRetryLater: the server is busy for now (429, 502, 503, 504); the connection tries again as
// after a break. kNewVersion: the answer belongs to another version of the file than the bytes
// already kept; the file starts again from its first byte.
enum class Abort {
  kNone,
  kPartComplete,
  kRestart,
  kTaskFailed,
  kCancelled,
  kRetryLater,
  kNewVersion
};

struct Connection {
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (requestHeaders != nullptr) curl_slist_free_all(requestHeaders);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }

  int index = 0;
  CURL* easy = nullptr;
  curl_slist* requestHeaders = nullptr;
  StallGuard guard;
  char errorText[CURL_ERROR_SIZE] = {};
  TaskRun* run = nullptr;  // the task it works for, none between tasks

  int part = -1;         // index into the task's parts, -1 when it holds none
  bool active = false;   // in the multi handle
  bool waiting = false;  // failed, waiting for its retry
  bool decided = false;  // the current answer has been checked
  bool reportedFirstPart = false;
  bool everStarted = false;
  bool sendRange = true;
  std::int64_t requestStart = 0;
  std::int64_t requestEnd = -1;  // exclusive end of the range asked for, -1 when open-ended
  // A resumed part is asked for from a little before its kept end: the answer's bytes up to
  // `verifyUntil` are compared with the kept ones (the next at `verifyAt`), not written.
  std::int64_t verifyUntil = -1;
  std::int64_t verifyAt = 0;
  std::chrono::steady_clock::time_point retryAt{};
  int failures = 0;  // in a row without progress
  std::int64_t reachedAtFailure = -1;
  std::int64_t writtenBack = 0;  // bytes since the last write-back was started
  // Bytes received and not yet written (TaskParam::writeBlock), which belong at `gatheredAt`. The
  // buffer is kept from task to task: made anew for each song, its pages cost more than its bytes.
  std::vector<char> gathered;
  std::int64_t gatheredAt = 0;
  bool freshConnect = false;  // the next request must not reuse a kept-alive connection
  Abort abort = Abort::kNone;

  ResponseHeaders response;  // of the current answer
};

}  // namespace gedan::engine
