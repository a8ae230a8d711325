#include "support/service_fake.h"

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
  FileOptions options;
  options.status = audioStatus;
  if (bytesPerTick > 0) {
    options.delayMs = 20;
    options.bytesPerPiece = bytesPerTick;
  }
  server_.ServeFile("/audio/S" + std::to_string(index) + ".mp3", Song(index).audio, options);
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

}  // namespace gedan::testing
