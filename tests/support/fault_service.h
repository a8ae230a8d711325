#pragma once

// A loopback fake of the music service that misbehaves on purpose, for soak tests of the whole
// download path: each answer of the play-info endpoint and of the audio files may carry a fault,
// drawn from a seeded mix. The draw depends only on the seed, the song and how many requests that
// song's address has had, so a run with one job meets the same faults every time.
//
//   FaultService service({.seed = 7, .mix = FaultMix::Rough()});
//   for (int k = 0; k < 40; ++k) service.AddSong("song " + std::to_string(k), 1000 + k * 5000);
//   ::setenv("GEDAN_SERVICE_ORIGIN", service.Origin().c_str(), 1);
//   run gedan-cli download service.ShareUrl() ...
//   service.SetMix(FaultMix::None());      // a second run meets no fault
//   std::cout << service.CountText();      // "reset 12, stall 3, ..."
//
// Every fault leaves the bytes that do arrive true to the file: a client that writes only what an
// answer vouches for never saves a wrong byte, so a saved file must equal the song's audio.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace gedan::testing {

enum class Fault : int {
  kReset,           // the connection closes at a random point of the body (or before it)
  kStall,           // some bytes, then nothing for FaultMix::stallMs, then the connection closes
  kWrongRange,      // 206 whose Content-Range starts elsewhere or names another total
  kNotSatisfiable,  // 416 for a range that lies within the file
  kServerError,     // 500 or 503
  kLongerBody,      // garbage after the bytes Content-Length promised
  kShorterBody,     // a few bytes fewer than Content-Length promised, then the connection closes
  kRedirectLoop,    // 302 to an address that redirects back for ever
  kForbiddenOnce,   // the song's first audio request answers 403
  kSlowInfo,        // the play-info answer comes late (within the client's time-out)
  kGarbageInfo,     // the play-info answer is no JSON, cut JSON, or JSON without a play URL
  kCount
};

const char* FaultName(Fault fault);

// Chances in thousandths: of each audio answer (the first eight, drawn in that order), of a song
// answering 403 to its first audio request, and of each play-info answer.
struct FaultMix {
  int reset = 0;
  int stall = 0;
  int wrongRange = 0;
  int notSatisfiable = 0;
  int serverError = 0;
  int longerBody = 0;
  int shorterBody = 0;
  int redirectLoop = 0;
  int forbiddenOnce = 0;
  int slowInfo = 0;
  int garbageInfo = 0;
  int stallMs = 1500;
  int slowInfoMs = 400;

  static FaultMix None() { return {}; }
  // Every kind, often enough that a few dozen songs meet each of them; stalls when `stallMs` > 0.
  static FaultMix Rough(int stallMs = 0);
};

struct FaultServiceOptions {
  std::uint64_t seed = 1;
  FaultMix mix{};
};

class FaultService {
 public:
  explicit FaultService(FaultServiceOptions options);
  ~FaultService();
  FaultService(const FaultService&) = delete;
  FaultService& operator=(const FaultService&) = delete;

  // A song with `size` bytes of audio made from the seed; returns its index (its hash is
  // "F" + index). A throttled song sends `bytesPerTick` bytes, then pauses 20 ms.
  int AddSong(const std::string& utf8Name, std::size_t size, std::size_t bytesPerTick = 0);
  int SongCount() const;
  const std::string& Audio(int index) const;
  const std::string& Name(int index) const;

  // Applies to requests from now on; the 403 of a song that already answered one stays spent.
  void SetMix(const FaultMix& mix);

  std::string Origin() const { return server_.Url(""); }
  std::string ShareUrl() const { return server_.Url("/share/list.html"); }
  LoopbackServer& server() { return server_; }

  int Injected(Fault fault) const;
  int InjectedTotal() const;
  // "reset 3, stall 0, ..." for the test's output.
  std::string CountText() const;

 private:
  struct Song;
  void AnswerPlayInfo(const httplib::Request& request, httplib::Response& response);
  void AnswerAudio(Song& song, const httplib::Request& request, httplib::Response& response);
  // A number in [0, 1000) for the song's request `n` and a purpose.
  unsigned Draw(int song, std::uint64_t n, unsigned purpose) const;
  void Count(Fault fault);
  void Publish();

  FaultServiceOptions options_;
  mutable std::mutex mutex_;
  FaultMix mix_;
  std::vector<std::unique_ptr<Song>> songs_;
  std::array<std::atomic<int>, static_cast<std::size_t>(Fault::kCount)> counts_{};
  LoopbackServer server_;  // last: it stops before the songs it serves go away
};

}  // namespace gedan::testing
