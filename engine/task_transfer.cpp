#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/part_file.h"
#include "engine/task_run.h"
#include "text/errno_words.h"

namespace gedan::engine {
namespace {

using Clock = std::chrono::steady_clock;

// How often the control file catches up with the parts, and so how old it may get.
constexpr auto kControlInterval = std::chrono::seconds(1);
// How many bytes a connection writes before it starts their write-back to the disk: the flush
// before the rename then finds little left to do, as the disk worked while the bytes came.
constexpr std::int64_t kWriteBackBytes = std::int64_t{1} << 20;

}  // namespace

void TaskRun::Transfer() {
  d_.Sample(true);
  lastControl_ = Clock::now();
  Connection& first = Conn(0);
  for (const auto& c : d_.connections_) {
    c->run = this;
    c->part = -1;
    c->waiting = false;
    c->reportedFirstPart = false;
    c->everStarted = false;
    c->failures = 0;
    c->reachedAtFailure = -1;
  }
  StartRequest(first);
  while (!failed_) {
    if (d_.StopRequested(setup_.id)) {
      stopped_ = true;
      break;
    }
    int running = 0;
    curl_multi_perform(d_.multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(d_.multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Connection* done = nullptr;
      for (const auto& c : d_.connections_) {
        if (c->easy == message->easy_handle) done = c.get();
      }
      if (done != nullptr) HandleDone(*done, message->data.result);
    }
    if (failed_) break;
    // Connections cancelled by a whole answer leave the multi handle here, outside curl's
    // callbacks.
    for (const auto& c : d_.connections_) {
      if (c->active && c->abort == Abort::kCancelled) {
        Detach(*c);
        Report(kStateConnectionEnded, c->index, 0);
      }
    }
    for (const auto& c : d_.connections_) {
      if (failed_) break;
      if (c->active && c->reader == BodyReader::kPaused) TakeSocket(*c);
      if (c->active && c->reader == BodyReader::kSocket) PumpSocket(*c);
    }
    if (failed_) break;
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    for (const auto& c : d_.connections_) {
      if (!c->waiting) continue;
      if (c->retryAt <= now) {
        Report(kStateConnectionStarts, c->index, 0);
        StartRequest(*c);
      } else {
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  c->retryAt - now + std::chrono::milliseconds(1)));
      }
    }
    StartMoreConnections();
    if (decided_ && splitAt_ > now && !pending_.empty()) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                splitAt_ - now + std::chrono::milliseconds(1)));
    }
    if (failed_) break;
    if (AllComplete()) break;
    bool anyActive = false;
    bool anyWaiting = false;
    for (const auto& c : d_.connections_) {
      anyActive = anyActive || c->active;
      anyWaiting = anyWaiting || c->waiting;
    }
    if (!anyActive && !anyWaiting) {
      if (pending_.empty() && decided_) break;
      Connection& idle = Conn(0);
      Report(kStateConnectionStarts, idle.index, 0);
      StartRequest(idle);
      if (!idle.active && !failed_) Fail(TaskError::kBadResponse, "nothing left to ask for");
      continue;
    }
    if (now - lastControl_ >= kControlInterval) {
      SaveControl();
    }
    d_.Sample(false);
    std::vector<curl_waitfd> sockets;
    for (const auto& c : d_.connections_) {
      if (!c->active || c->reader != BodyReader::kSocket) continue;
      sockets.push_back({c->socket, CURL_WAIT_POLLIN, 0});
      const auto stall = c->lastMoved + std::chrono::milliseconds(setup_.stallTimeout) - now;
      wait = std::min(wait, std::max(std::chrono::milliseconds(1),
                                     std::chrono::duration_cast<std::chrono::milliseconds>(stall) +
                                         std::chrono::milliseconds(1)));
    }
    curl_multi_poll(d_.multi_, sockets.data(), static_cast<unsigned>(sockets.size()),
                    static_cast<int>(wait.count()), nullptr);
  }
  RememberPace();
  // Whatever still runs stops here: a stop, or another connection's failure.
  for (const auto& c : d_.connections_) {
    if (c->active) {
      Detach(*c);
      if (c->abort != Abort::kCancelled) {
        // What a stopped or failed connection gathered is written first: a resume then misses
        // nothing.
        Flush(*c);
        EndConnection(*c, false);
      }
    }
    c->waiting = false;
  }
}

Connection& TaskRun::Conn(int index) {
  auto& all = d_.connections_;
  while (static_cast<int>(all.size()) <= index) {
    auto c = std::make_unique<Connection>();
    c->index = static_cast<int>(all.size());
    c->easy = curl_easy_init();
    all.push_back(std::move(c));
  }
  Connection& c = *all[static_cast<std::size_t>(index)];
  c.run = this;
  return c;
}

int TaskRun::Planned() const {
  if (wholeFile_) return 1;
  return std::max(1, std::min(setup_.connections, static_cast<int>(parts_.size())));
}

void TaskRun::StartRequest(Connection& c) {
  if (c.part < 0) {
    if (!TakePendingPart(c)) return;
  }
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  CURL* easy = c.easy;
  curl_easy_reset(easy);
  ApplyCommonOptions(
      easy, {.connectTimeoutMs = setup_.connectTimeout, .stallTimeoutMs = setup_.stallTimeout},
      &c.guard);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy, CURLOPT_URL, setup_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, c.errorText);
  c.errorText[0] = '\0';
  // Under a speed limit the connection receives no more than a read at a time, so that curl can
  // pace it evenly.
  const int receive = setup_.speedLimit > 0
                          ? setup_.receiveBlock
                          : std::max(setup_.receiveBlock, kConnectionReceiveBytes);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(receive));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TaskRun::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TaskRun::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &c);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Download::OpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &d_);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Download::CloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &d_);
  if (c.freshConnect) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  c.freshConnect = false;
  if (c.requestHeaders != nullptr) curl_slist_free_all(c.requestHeaders);
  c.requestHeaders = nullptr;
  c.requestHeaders = curl_slist_append(c.requestHeaders, std::string(kUserAgentLine).c_str());
  c.requestHeaders = curl_slist_append(c.requestHeaders, std::string(kAcceptLanguageLine).c_str());
  if (resuming_ && !resumeRecord_.validator.empty()) {
    // A file that changed meanwhile comes back whole (200), not as a range of the new one.
    c.requestHeaders =
        curl_slist_append(c.requestHeaders, ("If-Range: " + resumeRecord_.validator).c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, c.requestHeaders);
  if (!setup_.referer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, setup_.referer.c_str());
  if (!setup_.httpProxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, setup_.httpProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  if (setup_.scheme == "ftp" && !setup_.ftpUser.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, setup_.ftpUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, setup_.ftpPassword.c_str());
  }
  if (setup_.speedLimit > 0) {
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(std::max(1, setup_.speedLimit / Planned())));
  }
  c.requestStart = part.reached;
  c.requestEnd = -1;
  c.sendRange = !(probeWithoutRange_ && part.reached == 0);
  if (c.sendRange && !(setup_.scheme == "ftp" && part.reached == 0)) {
    std::int64_t end = part.end;
    // While the size is unknown a bounded piece is asked for: an answer cut off at the first
    // part's end would cost the connection and the bytes already on their way. Where the last
    // song came faster than several connections could make it, the file is asked for whole.
    if (!decided_) {
      wholeAtOnce_ = !resuming_ && part.reached == 0 && setup_.scheme == "http" &&
                     !d_.fastOrigin_.empty() && d_.fastOrigin_ == Origin();
    }
    if (end < 0 && !decided_ && !wholeAtOnce_) end = part.reached + kFirstRangeBytes;
    std::string range = std::to_string(part.reached) + "-";
    if (end >= 0) {
      range += std::to_string(end - 1);
      c.requestEnd = end;
    }
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  }
  c.decided = false;
  c.writtenBack = 0;
  c.abort = Abort::kNone;
  c.reader = BodyReader::kCurl;
  c.response = ResponseHeaders{};
  c.waiting = false;
  c.everStarted = true;
  if (curl_multi_add_handle(d_.multi_, easy) != CURLM_OK) {
    Fail(TaskError::kConnect, "cannot start a transfer");
    return;
  }
  c.active = true;
}

bool TaskRun::TakePendingPart(Connection& c, bool fromBack) {
  if (pending_.empty()) return false;
  if (fromBack) {
    c.part = pending_.back();
    pending_.pop_back();
  } else {
    c.part = pending_.front();
    pending_.pop_front();
  }
  return true;
}

bool TaskRun::WriteOut(Connection& c, const char* data, std::size_t size, std::int64_t offset) {
  if (!WriteAt(fd_, data, size, offset)) {
    Fail(TaskError::kFile, std::string("cannot write the part file: ") + ErrnoWords(errno));
    return false;
  }
  Written(c, offset, size);
  return true;
}

void TaskRun::Written(Connection& c, std::int64_t offset, std::size_t size) {
  c.writtenBack += static_cast<std::int64_t>(size);
  if (c.writtenBack >= kWriteBackBytes) {
    StartWriteBack(fd_, offset + static_cast<std::int64_t>(size) - c.writtenBack, c.writtenBack);
    c.writtenBack = 0;
  }
}

// Bytes of a part at `offset`: written at once, or gathered until writeBlock of them are there. A
// piece of a quarter block or more, with nothing gathered before it, goes out as it is: copying it
// would cost more than the write it saves.
bool TaskRun::Store(Connection& c, const char* data, std::size_t size, std::int64_t offset) {
  const auto block = static_cast<std::size_t>(setup_.writeBlock);
  if (block == 0) return WriteOut(c, data, size, offset);
  const bool follows = c.gatheredAt + static_cast<std::int64_t>(c.gathered.size()) == offset;
  if (!c.gathered.empty() && (!follows || c.gathered.size() + size > block)) {
    if (!Flush(c)) return false;
  }
  if (c.gathered.empty() && size >= block / 4) return WriteOut(c, data, size, offset);
  if (c.gathered.empty()) {
    c.gatheredAt = offset;
    c.gathered.reserve(block);
  }
  c.gathered.insert(c.gathered.end(), data, data + size);
  return true;
}

bool TaskRun::Flush(Connection& c) {
  if (c.gathered.empty()) return true;
  const bool wrote = fd_ >= 0 && WriteOut(c, c.gathered.data(), c.gathered.size(), c.gatheredAt);
  c.gathered.clear();
  if (!wrote && c.part >= 0) {
    // Bytes that never reached the file are not counted: a later task asks for them again.
    Part& part = parts_[static_cast<std::size_t>(c.part)];
    if (part.start <= c.gatheredAt && c.gatheredAt < part.reached) part.reached = c.gatheredAt;
  }
  return wrote;
}

void TaskRun::FlushAll() {
  for (const auto& c : d_.connections_) {
    if (c->run == this) Flush(*c);
  }
}

std::size_t TaskRun::OnHeader(char* data, std::size_t, std::size_t count, void* self) {
  auto& c = *static_cast<Connection*>(self);
  ReadHeaderLine(std::string_view(data, count), &c.response);
  return count;
}

std::size_t TaskRun::OnBody(char* data, std::size_t, std::size_t count, void* self) {
  auto& c = *static_cast<Connection*>(self);
  TaskRun& run = *c.run;
  if (c.reader == BodyReader::kHandOver) {
    // curl keeps these bytes, and reads no more, until the engine takes the socket.
    c.reader = BodyReader::kPaused;
    return CURL_WRITEFUNC_PAUSE;
  }
  const auto block = static_cast<std::size_t>(run.setup_.receiveBlock);
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(block, count - at);
    if (!run.ReadBlock(c, data + at, size)) return CURL_WRITEFUNC_ERROR;
    at += size;
  } while (at < count);
  // Whether an answer qualifies does not change while it lasts: it is asked once.
  if (c.reader == BodyReader::kCurl && c.decided) {
    c.reader = run.WorthTakingSocket(c) ? BodyReader::kHandOver : BodyReader::kCurlOnly;
  }
  return count;
}

// One read of at most receiveBlock bytes from what the connection received; false ends its
// transfer (c.abort says why).
bool TaskRun::ReadBlock(Connection& c, const char* data, std::size_t count) {
  if (c.abort != Abort::kNone) return false;
  if (!c.decided) {
    if (!Decide(c)) return false;
  }
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  std::int64_t position = part.reached;
  if (part.end < 0 && position + static_cast<std::int64_t>(count) > kMaxUnsizedBytes) {
    Fail(TaskError::kBadResponse, "an answer without a size went on beyond " +
                                      std::to_string(kMaxUnsizedBytes >> 30) + " GiB");
    c.abort = Abort::kTaskFailed;
    return false;
  }
  std::size_t take = count;
  if (part.end >= 0 && position + static_cast<std::int64_t>(count) > part.end) {
    take = static_cast<std::size_t>(std::max<std::int64_t>(0, part.end - position));
  }
  if (take > 0 && !Store(c, data, take, part.reached)) {
    c.abort = Abort::kTaskFailed;
    return false;
  }
  part.reached += static_cast<std::int64_t>(take);
  d_.done_.fetch_add(static_cast<std::int64_t>(take), std::memory_order_relaxed);
  d_.received_.fetch_add(static_cast<std::int64_t>(take), std::memory_order_relaxed);
  const std::int64_t answered = part.reached - c.requestStart;
  if (take < count || (part.Complete() && c.response.contentLength > answered)) {
    // The part is complete; what follows (or what the answer still promises) belongs to another
    // part, or to no file at all.
    c.abort = Abort::kPartComplete;
    return false;
  }
  return true;
}

void TaskRun::StartMoreConnections() {
  if (!decided_ || wholeFile_ || failed_ || Clock::now() < splitAt_) return;
  int busy = 0;
  for (const auto& c : d_.connections_) {
    if (c->run == this && (c->active || c->waiting)) ++busy;
  }
  for (int index = 0; busy < Planned() && !pending_.empty(); ++index) {
    Connection& c = Conn(index);
    if (c.active || c.waiting) continue;
    c.part = -1;
    Report(kStateConnectionStarts, c.index, 0);
    StartRequest(c);
    ++busy;
  }
}

void TaskRun::Cancel(Connection& c) {
  // Its bytes belong to a plan given up (the file is read again from 0).
  c.gathered.clear();
  c.abort = Abort::kCancelled;
  c.part = -1;
  if (c.waiting) {
    c.waiting = false;
    Report(kStateConnectionEnded, c.index, 0);
  }
}

void TaskRun::EndConnection(Connection& c, bool failedConnection) {
  std::int64_t reached = 0;
  if (c.part >= 0) {
    const Part& part = parts_[static_cast<std::size_t>(c.part)];
    reached = part.reached;
  }
  Report(failedConnection ? kStateConnectionFailed : kStateConnectionEnded, c.index, reached);
}

void TaskRun::ConnectionFailed(Connection& c, CURLcode code) {
  Part& part = parts_[static_cast<std::size_t>(std::max(0, c.part))];
  std::int64_t reached = c.part >= 0 ? part.reached : 0;
  if (reached != c.reachedAtFailure) c.failures = 0;
  c.reachedAtFailure = reached;
  ++c.failures;
  const bool busy = c.abort == Abort::kRetryLater;
  std::string detail = busy ? "HTTP " + std::to_string(c.response.status)
                       : c.guard.fired()
                           ? "no data for " + std::to_string(setup_.stallTimeout) + " ms"
                           : (c.errorText[0] != '\0' ? std::string(c.errorText)
                                                     : std::string(curl_easy_strerror(code)));
  long connectCode = 0;
  curl_easy_getinfo(c.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(c.easy, CURLINFO_CONNECT_TIME_T, &connectTime);
  bool connectFailure = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                        code == CURLE_COULDNT_RESOLVE_PROXY ||
                        (code == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
  // Bytes a server sent after an earlier answer's end stay on a kept-alive connection and read as
  // an answer of another protocol; only a new connection tells whether the server speaks none.
  long newConnections = 0;
  curl_easy_getinfo(c.easy, CURLINFO_NUM_CONNECTS, &newConnections);
  c.freshConnect = code == CURLE_UNSUPPORTED_PROTOCOL && newConnections == 0;
  bool hopeless = code == CURLE_TOO_MANY_REDIRECTS ||
                  (code == CURLE_UNSUPPORTED_PROTOCOL && !c.freshConnect) ||
                  code == CURLE_URL_MALFORMAT || code == CURLE_PEER_FAILED_VERIFICATION ||
                  code == CURLE_LOGIN_DENIED || code == CURLE_REMOTE_FILE_NOT_FOUND ||
                  code == CURLE_REMOTE_ACCESS_DENIED;
  Log("connection " + std::to_string(c.index) + " failed at " + std::to_string(reached) + ": " +
      detail);
  Report(kStateConnectionFailed, c.index, reached);
  if (busy && c.failures > setup_.retryCount) {
    Fail(TaskError::kHttpStatus, detail, c.response.status);
    return;
  }
  if (hopeless || c.failures > setup_.retryCount) {
    Fail(connectFailure ? TaskError::kConnect : TaskError::kTransfer, detail);
    return;
  }
  c.waiting = true;
  c.retryAt = Clock::now() + std::chrono::milliseconds(setup_.retryIntervalMs);
}

void TaskRun::HandleDone(Connection& c, CURLcode code) {
  curl_multi_remove_handle(d_.multi_, c.easy);
  c.active = false;
  if (c.abort == Abort::kCancelled) {
    c.gathered.clear();
    Report(kStateConnectionEnded, c.index, 0);
    return;
  }
  // However the answer ended, what it brought is in the file before anything else is decided.
  if (!Flush(c) && c.abort == Abort::kNone) c.abort = Abort::kTaskFailed;
  // An empty body is checked here, as it never reaches OnBody.
  if (!failed_ && code == CURLE_OK && !c.decided) Decide(c);
  if (!failed_ && c.abort == Abort::kRetryLater) {
    ConnectionFailed(c, code);
    return;
  }
  if (failed_) {
    bool mine = c.abort == Abort::kTaskFailed;
    EndConnection(c, mine);
    return;
  }
  if (c.abort == Abort::kRestart) {
    if (++restarts_ > kMaxRestarts) {
      Fail(TaskError::kBadResponse, "the server's answers keep contradicting each other");
      return;
    }
    ResetFresh();
    c.part = -1;
    StartRequest(c);
    return;
  }
  bool finished = code == CURLE_OK || c.abort == Abort::kPartComplete;
  if (!finished) {
    ConnectionFailed(c, code);
    return;
  }
  AnswerEnded(c);
}

// The answer on `c` ended as it should: what its part needs next.
void TaskRun::AnswerEnded(Connection& c) {
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  if (part.end < 0 && c.requestEnd >= 0 && part.reached == c.requestEnd) {
    // The bounded first piece of a file whose size the server does not tell: ask for the rest.
    StartRequest(c);
    return;
  }
  if (part.end < 0) {
    // The answer without a size ended: that was the file.
    total_ = part.reached;
    part.end = part.reached;
    unknownDone_ = true;
    d_.total_ = total_;
    result_.total = total_;
    EndConnection(c, false);
    c.part = -1;
    return;
  }
  if (!part.Complete()) {
    // A shorter answer than asked for: ask for the rest.
    ConnectionFailed(c, CURLE_PARTIAL_FILE);
    return;
  }
  c.failures = 0;
  if (!pending_.empty()) {
    MaybeKeepOneConnection(c);
    // Whatever the rest is, its further connections may start now.
    splitAt_ = std::min(splitAt_, Clock::now());
    // From the back: the first connection's remaining share is planned last (see PlanParts).
    c.part = -1;
    TakePendingPart(c, true);
    StartRequest(c);
    return;
  }
  EndConnection(c, false);
  c.part = -1;
}

}  // namespace gedan::engine
