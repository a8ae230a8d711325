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

std::string AsciiJsonString(const std::string& utf8) {
  std::string quoted = "\"";
  auto escape = [&](std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    quoted += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) quoted.push_back(kHex[(unit >> shift) & 0xF]);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (code == '"' || code == '\\') {
      quoted.push_back('\\');
      quoted.push_back(static_cast<char>(code));
    } else if (code >= 0x20 && code < 0x7F) {
      quoted.push_back(static_cast<char>(code));
    } else if (code > 0xFFFF) {
      escape(0xD800 + ((code - 0x10000) >> 10));
      escape(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      escape(code);
    }
  }
  return quoted + "\"";
}

std::string SilentMpeg(int frames) {
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x64';
  std::string stream;
  stream.reserve(frame.size() * static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) stream += frame;
  return stream;
}

ServiceFake::ServiceFake() {
  server_.Handle("/yy/index.php", [this](const httplib::Request& request,
                                         httplib::Response& response) {
    const std::string hash = request.get_param_value("hash");
    std::lock_guard lock(mutex_);
    for (const FakeSong& song : songs_) {
      if (song.hash != hash) continue;
      std::string data = R"({"hash":")" + hash + R"(","song_name":)" + AsciiJsonString(song.name) +
                         R"(,"play_url":")" + server_.Url("/audio/" + hash + ".mp3") + "\"";
      if (!song.author.empty()) data += R"(,"author_name":)" + AsciiJsonString(song.author);
      if (!song.album.empty()) data += R"(,"album_name":)" + AsciiJsonString(song.album);
      if (!song.lyrics.empty()) data += R"(,"lyrics":)" + AsciiJsonString(song.lyrics);
      if (song.hasCover)
        data += R"(,"img":)" + JsonString(server_.Url("/cover/" + hash + "/{size}.jpg"));
      response.set_content(R"({"status":1,"err_code":0,"data":)" + data + "}}",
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
    FakeSong song;
    song.name = utf8Name;
    song.hash = "S" + std::to_string(index);
    song.audio = MadeBytes(size, static_cast<std::size_t>(index));
    song.audioStatus = audioStatus;
    song.bytesPerTick = bytesPerTick;
    songs_.push_back(std::move(song));
  }
  ServeAudio(index);
  Publish();
  return index;
}

void ServiceFake::ServeAudio(int index) {
  FileOptions options;
  std::string audio;
  std::string hash;
  {
    std::lock_guard lock(mutex_);
    const FakeSong& song = songs_[static_cast<std::size_t>(index)];
    options.status = song.audioStatus;
    if (song.bytesPerTick > 0) {
      options.delayMs = 20;
      options.bytesPerPiece = song.bytesPerTick;
    }
    audio = song.audio;
    hash = song.hash;
  }
  server_.ServeFile("/audio/" + hash + ".mp3", std::move(audio), options);
}

void ServiceFake::SetAudio(int index, std::string audio) {
  {
    std::lock_guard lock(mutex_);
    songs_[static_cast<std::size_t>(index)].audio = std::move(audio);
  }
  ServeAudio(index);
}

void ServiceFake::SetDetails(int index, const std::string& author, const std::string& album,
                             const std::string& lyrics) {
  std::lock_guard lock(mutex_);
  FakeSong& song = songs_[static_cast<std::size_t>(index)];
  song.author = author;
  song.album = album;
  song.lyrics = lyrics;
}

void ServiceFake::SetCover(int index, std::string body, int status,
                           const std::string& contentType) {
  {
    std::lock_guard lock(mutex_);
    songs_[static_cast<std::size_t>(index)].hasCover = true;
  }
  server_.Serve(CoverPath(index),
                {.status = status, .body = std::move(body), .contentType = contentType});
}

void ServiceFake::Rename(int index, const std::string& utf8Name) {
  {
    std::lock_guard lock(mutex_);
    songs_[static_cast<std::size_t>(index)].name = utf8Name;
  }
  Publish();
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
