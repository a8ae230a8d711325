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

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace gedan::testing {

struct FakeSong {
  std::string name;  // UTF-8
  std::string hash;
  std::string audio;
  int audioStatus = 200;         // an error status answers every audio request
  std::size_t bytesPerTick = 0;  // throttled: this many bytes, then a pause of 20 ms
};

class ServiceFake {
 public:
  ServiceFake();

  // Adds a song with `size` bytes of audio (made from the seed); returns its index.
  int AddSong(const std::string& utf8Name, std::size_t size, int audioStatus = 200,
              std::size_t bytesPerTick = 0);
  const FakeSong& Song(int index) const { return songs_[static_cast<std::size_t>(index)]; }
  const std::string& Audio(int index) const { return Song(index).audio; }

  std::string Origin() const { return server_.Url(""); }
  std::string ShareUrl() const { return server_.Url("/share/list.html"); }
  LoopbackServer& server() { return server_; }

 private:
  void Publish();

  mutable std::mutex mutex_;
  std::vector<FakeSong> songs_;
  // Last, so that it is destroyed first: its threads read the songs until it has stopped.
  LoopbackServer server_;
};

}  // namespace gedan::testing
