/*
 * Fakes the service on a LoopbackServer. songs_ and playlists_, guarded by mutex_, hold what it
 * offers, and /yy/index.php builds a song's play-info from them by hash on each request. Audio,
 * covers and share pages are served as fixed content, so each change they show is followed by
 * ServeAudio, Serve, Publish or PublishPlaylist. Data is copied out under mutex_ and the server is
 * called outside it.
 */
#include "support/service_fake.h"

#include "support/share_page.h"

namespace gedan::testing {

// Repeats one fixed 417-byte frame, so the stream is 417 times frames bytes long.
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
    // A linear search by hash; each song's hash is "S" plus its index, so "S2" is the third song
    // added.
    for (const FakeSong& song : songs_) {
      if (song.hash != hash) continue;
      std::string data = R"({"hash":")" + hash + R"(","song_name":)" + AsciiJsonString(song.name) +
                         R"(,"play_url":")" + server_.Url("/audio/" + hash + ".mp3") + "\"";
      if (!song.author.empty()) data += R"(,"author_name":)" + AsciiJsonString(song.author);
      if (!song.album.empty()) data += R"(,"album_name":)" + AsciiJsonString(song.album);
      if (!song.lyrics.empty()) data += R"(,"lyrics":)" + AsciiJsonString(song.lyrics);
      if (song.timelengthMs >= 0) data += R"(,"timelength":)" + std::to_string(song.timelengthMs);
      if (song.hasCover)
        data += R"(,"img":)" + JsonString(server_.Url("/cover/" + hash + "/{size}.jpg"));
      // data is left open, so the two closing braces end it and the envelope; names go through
      // AsciiJsonString, keeping the body ASCII.
      response.set_content(R"({"status":1,"err_code":0,"data":)" + data + "}}",
                           "text/html; charset=utf-8");
      return;
    }
    // Any hash not found, an empty one included, gets this failure answer.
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
    // Seeding with the index makes each song's audio the same on every run.
    song.audio = MadeBytes(size, static_cast<std::uint64_t>(index));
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
    // A paced song waits 20 ms before its answer and between pieces of bytesPerTick bytes.
    if (song.bytesPerTick > 0) {
      options.delayMs = 20;
      options.bytesPerPiece = song.bytesPerTick;
    }
    audio = song.audio;
    hash = song.hash;
  }
  // ServeFile replaces any earlier handler for this path, which is how SetAudio takes effect.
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
  // No republishing is needed: these fields appear only in play-info, which is built from songs_
  // on each request.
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
    // hasCover makes play-info include an img URL; the cover itself is served as a canned
    // response.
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

void ServiceFake::SetTimelength(int index, long long milliseconds) {
  std::lock_guard lock(mutex_);
  songs_[static_cast<std::size_t>(index)].timelengthMs = milliseconds;
}

// Must be called with mutex_ held, since it reads songs_ unlocked. Names keep raw UTF-8 here,
// unlike play-info; album_id is 900 plus the index, so song 2 gets "902".
std::string ServiceFake::SongsJson(const std::vector<int>& songs) const {
  std::string list = "[";
  for (const int index : songs) {
    const auto k = static_cast<std::size_t>(index);
    if (list.size() > 1) list += ",";
    list += R"({"hash":")" + songs_[k].hash + R"(","song_name":)" + JsonString(songs_[k].name) +
            R"(,"album_id":")" + std::to_string(900 + k) + R"("})";
  }
  return list + "]";
}

void ServiceFake::Publish() {
  std::string list;
  // The playlist count is read under the lock, and each playlist is republished afterwards outside
  // it, because PublishPlaylist takes mutex_ itself.
  int playlists = 0;
  {
    std::lock_guard lock(mutex_);
    std::vector<int> every(songs_.size());
    for (std::size_t k = 0; k < songs_.size(); ++k) every[k] = static_cast<int>(k);
    list = SongsJson(every);
    playlists = static_cast<int>(playlists_.size());
  }
  server_.Serve("/share/list.html", {.body = SharePage(list)});
  // A song renamed shows so in every playlist.
  for (int p = 0; p < playlists; ++p) PublishPlaylist(p);
}

std::string ServiceFake::AddPlaylist(const std::string& titleMarkup, std::vector<int> songs) {
  int playlist = 0;
  {
    std::lock_guard lock(mutex_);
    // Playlists are numbered in the order added, and that number gives both the page path and the
    // returned URL.
    playlist = static_cast<int>(playlists_.size());
    playlists_.push_back(
        {"/share/playlist" + std::to_string(playlist) + ".html", titleMarkup, std::move(songs)});
  }
  PublishPlaylist(playlist);
  return server_.Url("/share/playlist" + std::to_string(playlist) + ".html");
}

void ServiceFake::SetPlaylistSongs(int playlist, std::vector<int> songs) {
  {
    std::lock_guard lock(mutex_);
    playlists_[static_cast<std::size_t>(playlist)].songs = std::move(songs);
  }
  PublishPlaylist(playlist);
}

void ServiceFake::PublishPlaylist(int playlist) {
  std::string path;
  std::string page;
  {
    std::lock_guard lock(mutex_);
    const FakePlaylist& list = playlists_[static_cast<std::size_t>(playlist)];
    path = list.path;
    // Playlist pages, unlike the list page, get a charset meta tag and the title markup as given.
    page = SharePage(SongsJson(list.songs), "<meta charset=\"utf-8\">", list.title);
  }
  server_.Serve(path, {.body = std::move(page)});
}

}  // namespace gedan::testing
