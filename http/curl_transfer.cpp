#include "http/curl_transfer.h"

#include <algorithm>
#include <cctype>

#include "http/cancel_token.h"
#include "http/connection_reuse.h"
#include "http/transfer_failure.h"

namespace gedan {
namespace {

constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// "HTTP/1.1 302 Found" gives 302; 0 when no three-digit code follows the first blank.
long StatusCode(TextView statusLine) {
  auto blank = statusLine.find(' ');
  if (blank == TextView::npos || statusLine.size() < blank + 4) return 0;
  long code = 0;
  for (char c : statusLine.substr(blank + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// The value of a "Content-Length:" line (any letter case); -1 for any other line or value.
std::int64_t ContentLength(TextView line) {
  constexpr TextView kName = "content-length:";
  if (line.size() <= kName.size()) return -1;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return -1;
  TextView value = line.substr(kName.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty() || value.size() > 18) return -1;
  std::int64_t length = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

// A "Location:" line (any letter case) with a target after it.
bool IsLocationLine(TextView line) {
  constexpr TextView kName = "location:";
  if (line.size() < kName.size()) return false;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return false;
  return line.find_first_not_of(" \t\r\n", kName.size()) != TextView::npos;
}

}  // namespace

BufferedTransfer::BufferedTransfer(std::size_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

// CONCEPT: a blocking transfer that a stop can wake. Without a cancel token in force the easy
// interface runs the transfer. With one, the handle runs alone in a private multi handle whose
// poll the token's Cancel() wakes, so a stop ends a request that waits on a silent server at once
// instead of at its next time-out check.
CURLcode BufferedTransfer::RunToEnd(CURL* easy) {
  CancelToken* token = CurrentCancelToken();
  if (token == nullptr) return curl_easy_perform(easy);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  const int waker = token->AddWaker([multi] { curl_multi_wakeup(multi); });
  CURLcode result = CURLE_OK;
  while (true) {
    if (token->cancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      result = CURLE_GOT_NOTHING;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  token->RemoveWaker(waker);
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return result;
}

void BufferedTransfer::Perform(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &BufferedTransfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BufferedTransfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &BufferedTransfer::OnRequestReady);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  if (CURLSH* share = CurrentConnectionShare()) curl_easy_setopt(easy, CURLOPT_SHARE, share);
  // libcurl's own words name the proxy or host it could not reach; the codes alone do not.
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  result_ = RunToEnd(easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  NoteTransferEnd(easy, result_, errorText);
  // When the transfer broke off after an interim "1xx" answer, or after a proxy's answer that
  // opened a tunnel (curl never counts that one as the response code), no response came at all.
  long responseCode = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);
  bool interim = statusCode_ >= 100 && statusCode_ < 200;
  bool tunnelOpened = statusCode_ != responseCode && statusCode_ >= 200 && statusCode_ < 300;
  if (result_ != CURLE_OK && (interim || tunnelOpened)) {
    rawHeaders_.clear();
    headersComplete_ = false;
  }
  requestSent_ = requestSent_ || !rawHeaders_.empty();
}

// Called once the connection (a proxy tunnel and TLS included) stands and the request goes out;
// the bytes of a CONNECT to a proxy are no request of ours.
int BufferedTransfer::OnRequestReady(void* self, char*, char*, int, int) {
  static_cast<BufferedTransfer*>(self)->requestSent_ = true;
  return CURL_PREREQFUNC_OK;
}

std::size_t BufferedTransfer::OnHeader(char* data, std::size_t size, std::size_t count,
                                       void* self) {
  auto* transfer = static_cast<BufferedTransfer*>(self);
  std::size_t length = size * count;
  TextView line(data, length);
  // Each response of a redirect chain (and an interim "100 Continue") starts with its status
  // line; only the last response's headers are wanted.
  if (line.starts_with("HTTP/")) {
    transfer->rawHeaders_.clear();
    transfer->headersComplete_ = false;
    transfer->statusCode_ = StatusCode(line);
    transfer->hasLocation_ = false;
    transfer->contentLength_ = -1;
  }
  // Lines after a complete block are trailers of a chunked body, not headers of the response.
  if (transfer->headersComplete_) return length;
  // A header block this large is no answer but an attack on memory.
  if (transfer->rawHeaders_.size() + length + 1 > kMaxHeaderBytes) return 0;
  // Some servers end their lines with a line feed alone; every line is handed on ended by CR LF.
  TextView content = line;
  if (content.ends_with('\n')) content.remove_suffix(1);
  if (content.ends_with('\r')) content.remove_suffix(1);
  // Texts never hold a zero byte.
  for (char c : content)
    if (c != '\0') transfer->rawHeaders_.push_back(c);
  transfer->rawHeaders_ += "\r\n";
  if (IsLocationLine(content)) transfer->hasLocation_ = true;
  if (const std::int64_t announced = ContentLength(content); announced >= 0)
    transfer->contentLength_ = announced;
  if (content.empty()) {
    transfer->headersComplete_ = true;
    const bool passedOver = transfer->statusCode_ < 200 || transfer->EndedOnRedirect();
    if (!passedOver && transfer->contentLength_ >= 0) {
      // A body announced beyond the cap is not read at all.
      if (static_cast<std::uint64_t>(transfer->contentLength_) > transfer->maxBodyBytes_) {
        transfer->overflowed_ = true;
        return 0;
      }
      transfer->body_.reserve(static_cast<std::size_t>(transfer->contentLength_));
    }
  }
  return length;
}

std::size_t BufferedTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<BufferedTransfer*>(self);
  std::size_t length = size * count;
  Bytes& body = transfer->body_;
  std::size_t room = transfer->maxBodyBytes_ - body.size();
  std::size_t kept = std::min(length, room);
  if (kept > 0) {
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    body.insert(body.end(), bytes, bytes + kept);
  }
  if (kept < length) transfer->overflowed_ = true;
  // Returning less than was offered makes curl stop with a write error.
  return kept;
}

}  // namespace gedan
