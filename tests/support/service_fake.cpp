#include "support/service_fake.h"

#include <chrono>
#include <memory>
#include <thread>

#include "support/share_page.h"

namespace gedan::testing {
namespace {

std::string MadeBytes(std::size_t size, std::size_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = static_cast<std::uint32_t>(seed * 2654435761u + 1);
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) {
      quoted += "\\u00";
      quoted.push_back("0123456789abcdef"[(c >> 4) & 0xF]);
      quoted.push_back("0123456789abcdef"[c & 0xF]);
      continue;
    }
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

ServiceFake::ServiceFake() {
  server_.Handle("/yy/index.php", [this](const httplib::Request& request,
                                         httplib::Response& response) {
    const std::string hash = request.get_param_value("hash");
    std::lock_guard lock(mutex_);
    for (const FakeSong& song : songs_) {
      if (song.hash != hash) continue;
      response.set_content(R"({"status":1,"err_code":0,"data":{"hash":")" + hash +
                               R"(","song_name":)" + JsonString(song.name) + R"(,"play_url":")" +
                               server_.Url("/audio/" + hash + ".mp3") + R"("}})",
                           "text/html; charset=utf-8");
      return;
    }
    response.set_content(R"({"status":0,"err_code":20010,"data":[]})", "text/html");
  });
  Publish();
}

int ServiceFake::AddSong(const std::string& utf8Name, std::size_t size, int audioStatus,
                         std::size_t bytesPerTick) {
  int index = 0;
  {
    std::lock_guard lock(mutex_);
    index = static_cast<int>(songs_.size());
    FakeSong song{utf8Name, "S" + std::to_string(index),
                  MadeBytes(size, static_cast<std::size_t>(index)), audioStatus, bytesPerTick};
    songs_.push_back(std::move(song));
  }
  server_.Handle("/audio/S" + std::to_string(index) + ".mp3",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   ServeAudio(request, response);
                 });
  Publish();
  return index;
}

void ServiceFake::Publish() {
  std::string list = "[";
  {
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < songs_.size(); ++k) {
      if (k > 0) list += ",";
      list += R"({"hash":")" + songs_[k].hash + R"(","song_name":)" + JsonString(songs_[k].name) +
              R"(,"album_id":")" + std::to_string(900 + k) + R"("})";
    }
  }
  server_.Serve("/share/list.html", {.body = SharePage(list + "]")});
}

void ServiceFake::ServeAudio(const httplib::Request& request, httplib::Response& response) {
  FakeSong song;
  {
    std::lock_guard lock(mutex_);
    const std::string hash = request.path.substr(7, request.path.size() - 7 - 4);
    for (const FakeSong& candidate : songs_)
      if (candidate.hash == hash) song = candidate;
  }
  if (song.audioStatus != 200) {
    response.status = song.audioStatus;
    response.set_content("no such audio", "text/plain");
    return;
  }
  auto audio = std::make_shared<std::string>(std::move(song.audio));
  std::size_t begin = 0;
  std::size_t end = audio->size();  // exclusive
  if (!request.ranges.empty()) {
    const auto [first, last] = request.ranges.front();
    if (first >= 0) {
      begin = static_cast<std::size_t>(first);
      if (last >= 0) end = std::min(end, static_cast<std::size_t>(last) + 1);
    } else if (last >= 0) {
      begin = audio->size() - std::min(audio->size(), static_cast<std::size_t>(last));
    }
    if (begin >= audio->size() || begin >= end) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(audio->size()));
      return;
    }
    if (begin > 0) ++resumed_;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" +
                                             std::to_string(end - 1) + "/" +
                                             std::to_string(audio->size()));
  }
  response.set_header("Accept-Ranges", "bytes");
  // The range is answered here in full; cpp-httplib must not cut it out of the part again (it
  // would add a second Content-Range, measured against the part).
  const_cast<httplib::Request&>(request).ranges.clear();
  const std::size_t tick = song.bytesPerTick;
  response.set_content_provider(
      end - begin, "audio/mpeg",
      [this, audio, begin, tick](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (server_.stopping()) return false;
        std::size_t chunk = tick > 0 ? std::min(tick, length) : length;
        if (!sink.write(audio->data() + begin + offset, chunk)) return false;
        if (tick > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      });
}

}  // namespace gedan::testing
