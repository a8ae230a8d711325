#pragma once

// A loopback fake of the music service for end-to-end tests: a share page listing songs, the
// play-info endpoint answering for each song's hash, and each song's audio (ranges honoured,
// optionally throttled or failing), served by LoopbackServer::ServeFile.
//
//   ServiceFake service;
//   service.AddSong("周杰伦 - 晴天", 300000);          // hash "S0", audio of 300000 bytes
//   ::setenv("GEDAN_SERVICE_ORIGIN", service.Origin().c_str(), 1);
//   run gedan-cli download service.ShareUrl() ...
//   EXPECT_EQ(ReadFile(dir / "周杰伦 - 晴天.mp3"), service.Audio(0));
//
// The play info of a song carries what a music library wants: SetDetails adds artist, album and
// lyrics, SetCover an image at "/cover/<hash>/{size}.jpg" (served for the size 480 only),
// SetTimelength its length.
//
// Besides the share page of every song, more playlists can be served, each of chosen songs under
// a title of its own:
//   std::string mix = service.AddPlaylist("夏日 / 海", {0, 2});   // its share link
//   service.SetPlaylistSongs(0, {2, 3});                          // it gained and lost a song

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "support/service_data.h"

namespace gedan::testing {

struct FakeSong {
  std::string name;  // UTF-8
  std::string hash;
  std::string audio;
  int audioStatus = 200;         // an error status answers every audio request
  std::size_t bytesPerTick = 0;  // throttled: this many bytes, then a pause of 20 ms
  std::string author;            // play-info fields, UTF-8; left out when empty
  std::string album;
  std::string lyrics;
  bool hasCover = false;        // the play info names a cover ("img")
  long long timelengthMs = -1;  // the play info's "timelength"; left out when negative
};

// A silent MPEG-1 Layer III stream (128 kbit/s, 44.1 kHz) of `frames` frames of 417 bytes.
std::string SilentMpeg(int frames = 300);

class ServiceFake {
 public:
  ServiceFake();

  // Adds a song with `size` bytes of audio (made from the seed); returns its index.
  int AddSong(const std::string& utf8Name, std::size_t size, int audioStatus = 200,
              std::size_t bytesPerTick = 0);
  const FakeSong& Song(int index) const { return songs_[static_cast<std::size_t>(index)]; }
  const std::string& Audio(int index) const { return Song(index).audio; }

  // Replaces the song's audio (same options as before).
  void SetAudio(int index, std::string audio);
  void SetDetails(int index, const std::string& author, const std::string& album,
                  const std::string& lyrics);
  // Serves `body` as the song's cover, with that status and type.
  void SetCover(int index, std::string body, int status = 200,
                const std::string& contentType = "image/jpeg");
  // The song's new name on the service, in the share page and in its play info.
  void Rename(int index, const std::string& utf8Name);
  void SetTimelength(int index, long long milliseconds);

  // A playlist of the songs with these indices, in this order, whose page bears `titleMarkup` as
  // its <title> (none when empty); returns its share link. Playlists count from 0.
  std::string AddPlaylist(const std::string& titleMarkup, std::vector<int> songs);
  void SetPlaylistSongs(int playlist, std::vector<int> songs);
  std::string CoverPath(int index) const { return "/cover/" + Song(index).hash + "/480.jpg"; }

  std::string Origin() const { return server_.Url(""); }
  std::string ShareUrl() const { return server_.Url("/share/list.html"); }
  LoopbackServer& server() { return server_; }

 private:
  void Publish();
  void ServeAudio(int index);

  struct FakePlaylist {
    std::string path;
    std::string title;
    std::vector<int> songs;
  };
  void PublishPlaylist(int playlist);
  // With the lock held: the page's song array of these songs.
  std::string SongsJson(const std::vector<int>& songs) const;

  mutable std::mutex mutex_;
  std::vector<FakeSong> songs_;
  std::vector<FakePlaylist> playlists_;
  // Last, so that it is destroyed first: its threads read the songs until it has stopped.
  LoopbackServer server_;
};

}  // namespace gedan::testing
