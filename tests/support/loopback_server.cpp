/*
 * Runs an httplib server on a loopback port and sends every request of the six registered methods
 * to Dispatch. Dispatch records the request and answers it from a per-path handler, else from a
 * canned response, else with 404. Serve and Handle fill those tables under mutex_ while server
 * threads read them. ServeFile installs a handler whose body comes from a content provider, so it
 * can honour ranges, pace pieces and cut the connection short. stopping_ is set before the server
 * stops, so Pause and the providers give up rather than hold up the destructor's join.
 */
#include "support/loopback_server.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>

namespace gedan::testing {

// Accepts only "bytes=FIRST-" and "bytes=FIRST-LAST". A suffix form such as "bytes=-500" (dash
// first) or a missing dash returns false, and so does a number stoull cannot read, through the
// catch. For size 1000, both "bytes=100-" and "bytes=100-5000" give 100..999, because LAST is
// clamped to the last byte.
bool ReadByteRange(const std::string& rangeHeader, std::size_t size, std::size_t& first,
                   std::size_t& last) {
  if (rangeHeader.rfind("bytes=", 0) != 0) return false;
  const std::string bounds = rangeHeader.substr(6);
  const auto dash = bounds.find('-');
  if (dash == 0 || dash == std::string::npos) return false;
  try {
    first = std::stoull(bounds.substr(0, dash));
    last = size == 0 ? 0 : size - 1;
    if (dash + 1 < bounds.size())
      last = std::min<std::size_t>(std::stoull(bounds.substr(dash + 1)), last);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() {
  auto any = [this](const httplib::Request& request, httplib::Response& response) {
    Dispatch(request, response);
  };
  const char* everything = ".*";
  server_.Get(everything, any);
  server_.Post(everything, any);
  server_.Put(everything, any);
  server_.Delete(everything, any);
  server_.Options(everything, any);
  server_.Patch(everything, any);
  // cpp-httplib answers HEAD from the GET handler and leaves the body out.
  server_.set_keep_alive_max_count(1000);
  // Each kept-alive connection holds a thread of the pool while it waits for its next request;
  // several jobs with several connections each must not queue behind idle ones.
  server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Binding before the thread starts gives the port at once. The loop below waits until listening
  // has begun, so a test may connect as soon as the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // Set first: a handler sleeping in Pause or a content provider checks it, and would otherwise
  // keep stop() and the join waiting.
  stopping_ = true;
  server_.stop();
  thread_.join();
}

std::string LoopbackServer::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

void LoopbackServer::Serve(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex_);
  canned_[path] = std::move(response);
}

void LoopbackServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  // Requests over one kept-alive connection share the client's remote port, so the distinct ports
  // count the connections.
  std::set<int> ports;
  for (const RecordedRequest& request : requests_) ports.insert(request.remotePort);
  return ports.size();
}

void LoopbackServer::ServeFile(const std::string& path, std::string bytes, FileOptions options) {
  auto file = std::make_shared<const std::string>(std::move(bytes));
  auto closed = std::make_shared<std::atomic<bool>>(false);
  // The file and the closed flag are shared by every request to this path, so closeOnceAfter fires
  // at most once; a later ServeFile on the same path replaces the handler with a fresh flag.
  Handle(path, [this, file, options, closed](const httplib::Request& request,
                                             httplib::Response& response) {
    // The answer is made here in full; cpp-httplib must not cut ranges out of it again.
    const_cast<httplib::Request&>(request).ranges.clear();
    Pause(options.delayMs);
    if (options.status != 200) {
      response.status = options.status;
      response.set_content("error", "text/plain");
      return;
    }
    if (!options.etag.empty()) response.set_header("ETag", options.etag);
    const std::size_t size = file->size();
    std::size_t first = 0;
    std::size_t last = size == 0 ? 0 : size - 1;
    const std::string range = request.get_header_value("Range");
    if (options.ranges != FileOptions::Ranges::kIgnore && !options.noSize)
      response.set_header("Accept-Ranges", "bytes");
    if (options.ranges == FileOptions::Ranges::kHonour && !options.noSize &&
        ReadByteRange(range, size, first, last)) {
      // An empty file has no valid first byte, so any range on it gets 416; so does "bytes=10-5"
      // on a larger file.
      if (first >= size || first > last) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      response.status = 206;
      response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                               std::to_string(last) + "/" + std::to_string(size));
    } else {
      response.status = 200;
    }
    const std::size_t length = size == 0 ? 0 : last - first + 1;
    std::size_t stopAt = length;
    // Only an answer whose span reaches past closeOnceAfter takes the one-time flag, and it then
    // stops at that file offset. With a 1000-byte file and closeOnceAfter 300, a full answer sends
    // 300 of a promised 1000 bytes; a range starting at 500 sends none.
    if (options.closeOnceAfter < first + length && !closed->exchange(true)) {
      stopAt = options.closeOnceAfter > first ? options.closeOnceAfter - first : 0;
    }
    const std::size_t piece = options.bytesPerPiece > 0 ? options.bytesPerPiece : 256 * 1024;
    // Without bytesPerPiece, the body goes out in 256 KiB writes with no pauses, since delayMs was
    // already spent once before the answer.
    const int pause = options.bytesPerPiece > 0 ? options.delayMs : 0;
    auto provide = [this, file, first, stopAt, piece, pause](std::size_t offset,
                                                             httplib::DataSink& sink) {
      // Returning false ends the response short of its promised length and closes the connection;
      // stopping_ does the same during shutdown.
      if (offset >= stopAt || stopping_) return false;
      if (offset > 0) Pause(pause);
      const std::size_t count = std::min(piece, stopAt - offset);
      return sink.write(file->data() + first + offset, count);
    };
    // A chunked answer has no length to promise, so its end is marked with done() once length
    // bytes are out; a cut at stopAt still returns false before that.
    if (options.noSize) {
      response.set_chunked_content_provider(
          "application/octet-stream",
          [provide, length](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= length) {
              sink.done();
              return true;
            }
            return provide(offset, sink);
          });
      return;
    }
    response.set_content_provider(
        length, "application/octet-stream",
        [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return provide(offset, sink);
        });
  });
}

void LoopbackServer::Pause(int ms) const {
  // Sleeps in 5 ms steps, so a stop is noticed within one step; ms of zero or less returns at
  // once.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void LoopbackServer::Dispatch(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record;
  record.method = request.method;
  record.path = request.path;
  // request.path already lacks the query, so the recorded query is taken from the raw target after
  // the first "?".
  auto question = request.target.find('?');
  if (question != std::string::npos) record.query = request.target.substr(question + 1);
  for (const auto& [name, value] : request.headers) record.headers.emplace(name, value);
  record.body = request.body;
  record.remotePort = request.remote_port;

  Handler handler;
  CannedResponse canned;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(record));
    if (auto it = handlers_.find(request.path); it != handlers_.end()) {
      handler = it->second;
    } else if (auto jt = canned_.find(request.path); jt != canned_.end()) {
      canned = jt->second;
      found = true;
    }
  }
  if (handler) {
    handler(request, response);
  } else if (found) {
    Answer(canned, response);
  } else {
    response.status = 404;
    response.set_content("not found", "text/plain");
  }
}

void LoopbackServer::Answer(const CannedResponse& canned, httplib::Response& response) {
  Pause(canned.delayMs);
  response.status = canned.status;
  for (const auto& [name, value] : canned.headers) response.set_header(name, value);
  if (canned.truncateAfter >= canned.body.size()) {
    response.set_content(canned.body, canned.contentType);
    return;
  }
  // Promise the whole body, send part of it, then break the connection.
  auto body = std::make_shared<std::string>(canned.body);
  // The provider runs after Answer returns, so it holds a shared copy of the body. For a 100-byte
  // body with truncateAfter 40, Content-Length says 100 and the first call writes 40 bytes. The
  // next call comes at offset 40, stalls for stallMs and returns false, dropping the connection.
  std::size_t sendable = canned.truncateAfter;
  int stallMs = canned.stallMs;
  response.set_content_provider(
      body->size(), canned.contentType,
      [this, body, sendable, stallMs](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < sendable) {
          sink.write(body->data() + offset, sendable - offset);
          return true;
        }
        Pause(stallMs);
        return false;
      });
}

}  // namespace gedan::testing
