// The body of a plain answer, read past curl. Once curl has read an answer's header and the first
// of its body, the rest of a large body is nothing but the file's bytes on the socket: the engine
// takes the socket from curl and moves them into the file with splice (spliced_body.h), which
// copies each byte once instead of twice. Only answers whose socket carries exactly those bytes
// qualify: HTTP/1.x without TLS (no https address, no https proxy), a known length, no transfer or
// content coding, no speed limit. Anything else stays with curl, as does any answer where curl
// cannot be shown to hold none of the body's bytes.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <unistd.h>

#include "engine/task_run.h"
#include "http/network_settings.h"
#include "text/errno_words.h"

namespace gedan::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Below this much body left, taking the socket costs more than the copies it saves: the
// connection is closed afterwards instead of being used again.
constexpr std::int64_t kTakeOverBytes = 1 << 20;
// Only over a link this short is the socket taken. There the copies bound the pace and a new
// connection for the next request costs next to nothing; over a longer one the network bounds it,
// and the kept-alive connection is worth more than the copies.
constexpr std::uint32_t kShortRoundTripMicroseconds = 2000;
// A connection moves at most this much per turn of the transfer loop, so that a stop or another
// connection is seen in time.
constexpr std::int64_t kPumpBytes = 8 << 20;
// Over a short link at this pace or more, the link bounds a song, not its connection: further
// connections only add requests. Measured over at least a first range's worth of bytes.
constexpr double kFastLinkBytesPerSecond = 64.0 * (1 << 20);

bool IsIdentity(const std::string& coding) {
  return coding.empty() || strcasecmp(coding.c_str(), "identity") == 0;
}

bool ShortRoundTrip(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  return getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
         size >= offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt &&
         info.tcpi_rtt < kShortRoundTripMicroseconds;
}

}  // namespace

bool TaskRun::WorthTakingSocket(const Connection& c) const {
  if (setup_.speedLimit > 0 || setup_.scheme != "http" || failed_ || c.abort != Abort::kNone ||
      c.part < 0 || !c.decided)
    return false;
  const Part& part = parts_[static_cast<std::size_t>(c.part)];
  const std::int64_t left = part.end - part.reached;
  if (part.end < 0 || left < kTakeOverBytes) return false;
  // The answer must end where the part does: bytes past it would stay on the socket.
  const std::int64_t answered = part.reached - c.requestStart;
  if (c.response.contentLength < 0 || c.response.contentLength - answered != left) return false;
  if (!IsIdentity(c.response.transferEncoding) || !IsIdentity(c.response.contentEncoding))
    return false;
  char* scheme = nullptr;
  curl_easy_getinfo(c.easy, CURLINFO_SCHEME, &scheme);
  long version = 0;
  curl_easy_getinfo(c.easy, CURLINFO_HTTP_VERSION, &version);
  return scheme != nullptr && strcasecmp(scheme, "http") == 0 &&
         (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1) &&
         !ProxyMayUseTls();
}

// `c` is paused with the body bytes curl had read held back. They are handed over first; the
// socket then carries nothing but the rest of the body.
void TaskRun::TakeSocket(Connection& c) {
  c.reader = BodyReader::kCurlOnly;
  curl_easy_pause(c.easy, CURLPAUSE_CONT);
  if (failed_ || c.abort != Abort::kNone || !WorthTakingSocket(c) || !d_.splice_.Ready()) return;
  const Part& part = parts_[static_cast<std::size_t>(c.part)];
  // curl counts the body bytes it read; all of them must have reached the task.
  curl_off_t read = -1;
  curl_easy_getinfo(c.easy, CURLINFO_SIZE_DOWNLOAD_T, &read);
  const curl_socket_t socket = d_.SocketOf(c.easy);
  if (socket == CURL_SOCKET_BAD || read != part.reached - c.requestStart || !ShortRoundTrip(socket))
    return;
  // Bytes gathered for a larger write go out first, so that the file has no hole before them.
  if (!Flush(c)) {
    c.abort = Abort::kTaskFailed;
    return;
  }
  // curl closes the connection as the transfer leaves it unfinished; CloseSocket leaves the
  // socket open for the task.
  curl_easy_setopt(c.easy, CURLOPT_FORBID_REUSE, 1L);
  d_.handingOver_ = socket;
  d_.handedOver_ = false;
  curl_multi_remove_handle(d_.multi_, c.easy);
  d_.handingOver_ = CURL_SOCKET_BAD;
  if (!d_.handedOver_) {
    // curl kept the socket to itself: the answer is lost with the transfer. The part asks again
    // from where it is.
    c.active = false;
    ConnectionFailed(c, CURLE_RECV_ERROR);
    return;
  }
  c.socket = socket;
  c.reader = BodyReader::kSocket;
  tookSocket_ = true;
  c.lastMoved = Clock::now();
}

void TaskRun::PumpSocket(Connection& c) {
  Part& part = parts_[static_cast<std::size_t>(c.part)];
  std::int64_t moved = 0;
  while (part.reached < part.end && moved < kPumpBytes) {
    const auto wanted = static_cast<std::size_t>(part.end - part.reached);
    const SplicePipe::Result step = d_.splice_.Move(c.socket, fd_, part.reached, wanted);
    if (step.step == SplicePipe::Step::kWouldBlock) break;
    if (step.step == SplicePipe::Step::kEnded) {
      // curl's words for the same end, so that it reads as any cut-off answer does.
      SocketFailed(c, CURLE_PARTIAL_FILE,
                   "transfer closed with " + std::to_string(part.end - part.reached) +
                       " bytes remaining to read");
      return;
    }
    if (step.step == SplicePipe::Step::kSocketError) {
      SocketFailed(c, CURLE_RECV_ERROR, "Recv failure: " + ErrnoWords(step.error));
      return;
    }
    if (step.step == SplicePipe::Step::kFileError) {
      Fail(TaskError::kFile, "cannot write the part file: " + ErrnoWords(step.error));
      c.abort = Abort::kTaskFailed;
      Detach(c);
      EndConnection(c, true);
      return;
    }
    const auto size = static_cast<std::int64_t>(step.bytes);
    Written(c, part.reached, step.bytes);
    part.reached += size;
    moved += size;
    d_.done_.fetch_add(size, std::memory_order_relaxed);
    d_.received_.fetch_add(size, std::memory_order_relaxed);
  }
  const auto now = Clock::now();
  if (moved > 0) c.lastMoved = now;
  if (part.reached == part.end) {
    Detach(c);
    c.failures = 0;
    AnswerEnded(c);
    return;
  }
  if (now - c.lastMoved >= std::chrono::milliseconds(setup_.stallTimeout)) {
    SocketFailed(c, CURLE_RECV_ERROR, "no data for " + std::to_string(setup_.stallTimeout) + " ms");
  }
}

std::string TaskRun::Origin() const {
  const std::size_t host = setup_.url.find("://");
  if (host == std::string::npos) return {};
  return setup_.url.substr(0, setup_.url.find('/', host + 3));
}

void TaskRun::RememberPace() {
  const std::string origin = Origin();
  if (!AllComplete() || failed_ || stopped_ || origin.empty()) {
    if (d_.fastOrigin_ == origin) d_.fastOrigin_.clear();
    return;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - plannedAt_).count();
  const bool fast = tookSocket_ && total_ >= kFirstRangeBytes &&
                    static_cast<double>(total_) >= kFastLinkBytesPerSecond * seconds;
  if (fast) {
    d_.fastOrigin_ = origin;
  } else if (d_.fastOrigin_ == origin) {
    d_.fastOrigin_.clear();
  }
}

void TaskRun::SocketFailed(Connection& c, CURLcode code, const std::string& text) {
  Detach(c);
  std::snprintf(c.errorText, sizeof c.errorText, "%s", text.c_str());
  ConnectionFailed(c, code);
}

void TaskRun::Detach(Connection& c) {
  if (c.reader == BodyReader::kSocket) {
    if (c.socket >= 0) close(c.socket);
    c.socket = -1;
    c.reader = BodyReader::kCurl;
  } else if (c.active) {
    curl_multi_remove_handle(d_.multi_, c.easy);
  }
  c.active = false;
}

}  // namespace gedan::engine
