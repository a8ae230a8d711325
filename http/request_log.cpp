#include "http/request_log.h"

#include <memory>
#include <mutex>
#include <string>

namespace gedan {
namespace {

std::mutex logMutex;
std::shared_ptr<const RequestLog> installedLog;

std::shared_ptr<const RequestLog> CurrentLog() {
  std::lock_guard lock(logMutex);
  return installedLog;
}

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// curl hands the whole header block of a request at once, and an answer's header lines one by
// one: the first line of each is what the user is shown.
int OnDebug(CURL* easy, curl_infotype type, char* data, std::size_t size, void*) {
  if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN) return 0;
  const std::string_view line = FirstLine(std::string_view(data, size));
  if (type == CURLINFO_HEADER_IN && !line.starts_with("HTTP/")) return 0;
  const std::shared_ptr<const RequestLog> log = CurrentLog();
  if (log == nullptr) return 0;
  const char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) url = "";
  std::string shown;
  if (type == CURLINFO_HEADER_OUT) {
    shown = "> " + std::string(line.substr(0, line.find(' '))) + " " + url;
  } else {
    // The version and the status, without the reason phrase: that is the server's own text,
    // and a hostile one chooses it.
    const std::size_t status = line.find(' ');
    const std::size_t phrase =
        status == std::string_view::npos ? status : line.find(' ', status + 1);
    shown = "< " + std::string(url) + ": " + std::string(line.substr(0, phrase));
  }
  (*log)(shown);
  return 0;
}

}  // namespace

void SetRequestLog(RequestLog log) {
  std::lock_guard lock(logMutex);
  installedLog = log ? std::make_shared<const RequestLog>(std::move(log)) : nullptr;
}

void AttachRequestLog(CURL* easy) {
  if (CurrentLog() == nullptr) return;
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &OnDebug);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
}

}  // namespace gedan
