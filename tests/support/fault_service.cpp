/*
 * Runs the misbehaving fake service. The constructor registers the play-info and redirect-loop
 * handlers and publishes an empty share page; each AddSong stores a song under the mutex,
 * registers that song's audio address and republishes the song list. Each request copies the
 * current mix under the mutex and takes its number from the song's atomic counter. A draw in [0,
 * 1000) made from seed, song, number and purpose then picks whether and how to misbehave. Each
 * fault actually injected bumps an atomic per-kind counter, and audio bodies stream through a
 * content provider that may stop early, wait, or append filler.
 */
#include "support/fault_service.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/service_data.h"
#include "support/share_page.h"

namespace gedan::testing {
namespace {

// Purposes of a draw, so that one request's draws are independent of each other.
enum : unsigned { kPickAudio = 1, kWhere, kVariant, kPickForbidden, kPickInfo, kInfoVariant };

}  // namespace

// Gives the label CountText prints for each kind; kCount and any value outside the enum end at
// "?".
const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kReset:
      return "reset";
    case Fault::kStall:
      return "stall";
    case Fault::kWrongRange:
      return "wrong Content-Range";
    case Fault::kNotSatisfiable:
      return "416";
    case Fault::kServerError:
      return "5xx";
    case Fault::kLongerBody:
      return "longer body";
    case Fault::kShorterBody:
      return "shorter body";
    case Fault::kRedirectLoop:
      return "redirect loop";
    case Fault::kForbiddenOnce:
      return "403 once";
    case Fault::kSlowInfo:
      return "slow play-info";
    case Fault::kGarbageInfo:
      return "garbage play-info";
    case Fault::kCount:
      break;
  }
  return "?";
}

// In thousandths, the eight audio kinds together take 121 of 1000 draws, or 127 when stalls are
// on; the play-info kinds take 120; and a song's first audio request is forbidden with chance 60.
FaultMix FaultMix::Rough(int stallMs) {
  FaultMix mix;
  mix.reset = 40;
  mix.stall = stallMs > 0 ? 6 : 0;
  mix.wrongRange = 6;
  mix.notSatisfiable = 12;
  mix.serverError = 8;
  mix.longerBody = 25;
  mix.shorterBody = 25;
  mix.redirectLoop = 5;
  mix.forbiddenOnce = 60;
  mix.slowInfo = 80;
  mix.garbageInfo = 40;
  mix.stallMs = stallMs;
  return mix;
}

// Per-song state shared by handler threads: the two counters number the audio and play-info
// requests so that draws follow request order, and forbiddenSpent lets the one-time 403 be decided
// at most once.
struct FaultService::Song {
  std::string name;
  std::string hash;
  std::string audio;
  int index = 0;
  std::atomic<std::uint64_t> audioRequests{0};
  std::atomic<std::uint64_t> infoRequests{0};
  std::size_t bytesPerTick = 0;
  std::atomic<bool> forbiddenSpent{false};
};

// The mix starts as the options' mix until SetMix replaces it. /loop answers 302 to itself with n
// raised by one, so a client that follows it never reaches a body; a missing n parses as 0 through
// atoi.
FaultService::FaultService(FaultServiceOptions options) : options_(options), mix_(options.mix) {
  server_.Handle("/yy/index.php",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   AnswerPlayInfo(request, response);
                 });
  server_.Handle("/loop", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string n = request.get_param_value("n");
    response.status = 302;
    response.set_header("Location",
                        server_.Url("/loop?n=" + std::to_string(std::atoi(n.c_str()) + 1)));
  });
  Publish();
}

FaultService::~FaultService() = default;

// The index and hash come from songs_.size() under the lock, so concurrent callers get distinct
// ones. The audio seed is the mixed seed plus the song's position, so the second song uses the
// base plus 1: bytes differ per song but repeat across runs with one seed.
int FaultService::AddSong(const std::string& utf8Name, std::size_t size, std::size_t bytesPerTick) {
  auto song = std::make_unique<Song>();
  Song* raw = song.get();
  {
    std::lock_guard lock(mutex_);
    song->index = static_cast<int>(songs_.size());
    song->name = utf8Name;
    song->hash = "F" + std::to_string(song->index);
    song->bytesPerTick = bytesPerTick;
    song->audio = MadeBytes(size, SplitMix(options_.seed ^ 0xA0D10ull) + songs_.size());
    songs_.push_back(std::move(song));
  }
  // The handler keeps the raw pointer: the Song stays at one address inside its unique_ptr after
  // the move into songs_.
  server_.Handle("/audio/" + raw->hash + ".mp3",
                 [this, raw](const httplib::Request& request, httplib::Response& response) {
                   AnswerAudio(*raw, request, response);
                 });
  // Publish rebuilds the whole list, so the share page names every song added so far.
  Publish();
  return raw->index;
}

int FaultService::SongCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(songs_.size());
}

const std::string& FaultService::Audio(int index) const {
  std::lock_guard lock(mutex_);
  return songs_[static_cast<std::size_t>(index)]->audio;
}

const std::string& FaultService::Name(int index) const {
  std::lock_guard lock(mutex_);
  return songs_[static_cast<std::size_t>(index)]->name;
}

void FaultService::SetMix(const FaultMix& mix) {
  std::lock_guard lock(mutex_);
  mix_ = mix;
}

int FaultService::Injected(Fault fault) const {
  return counts_[static_cast<std::size_t>(fault)].load();
}

int FaultService::InjectedTotal() const {
  int total = 0;
  for (const auto& count : counts_) total += count.load();
  return total;
}

// Every kind in enum order, zeros included, e.g. "reset 12, stall 0, wrong Content-Range 2, ...".
std::string FaultService::CountText() const {
  std::string text;
  for (int k = 0; k < static_cast<int>(Fault::kCount); ++k) {
    if (!text.empty()) text += ", ";
    text += std::string(FaultName(static_cast<Fault>(k))) + " " +
            std::to_string(Injected(static_cast<Fault>(k)));
  }
  return text;
}

// Chains SplitMix through the seed, the song, the request number and the purpose in turn, then
// reduces to [0, 1000) to match FaultMix's thousandths.
unsigned FaultService::Draw(int song, std::uint64_t n, unsigned purpose) const {
  std::uint64_t x = SplitMix(options_.seed);
  x = SplitMix(x ^ static_cast<std::uint64_t>(song));
  x = SplitMix(x ^ n);
  x = SplitMix(x ^ purpose);
  return static_cast<unsigned>(x % 1000);
}

void FaultService::Count(Fault fault) {
  counts_[static_cast<std::size_t>(fault)].fetch_add(1);
}

// The mutex is held only while reading songs_; album_id is 500 plus the song's position.
void FaultService::Publish() {
  std::string list = "[";
  {
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < songs_.size(); ++k) {
      if (k > 0) list += ",";
      list += R"({"hash":")" + songs_[k]->hash + R"(","song_name":)" + JsonString(songs_[k]->name) +
              R"(,"album_id":")" + std::to_string(500 + k) + R"("})";
    }
  }
  server_.Serve("/share/list.html", {.body = SharePage(list + "]")});
}

void FaultService::AnswerPlayInfo(const httplib::Request& request, httplib::Response& response) {
  const std::string hash = request.get_param_value("hash");
  Song* song = nullptr;
  FaultMix mix;
  {
    std::lock_guard lock(mutex_);
    mix = mix_;
    for (const auto& candidate : songs_)
      if (candidate->hash == hash) song = candidate.get();
  }
  // An unknown hash gets the error JSON with no draw and nothing counted.
  if (song == nullptr) {
    response.set_content(R"({"status":0,"err_code":20010,"data":[]})", "text/html");
    return;
  }
  // Post-increment numbers this song's play-info requests from 0, one number per request even
  // under concurrency.
  const std::uint64_t n = song->infoRequests++;
  const std::string body = R"({"status":1,"err_code":0,"data":{"hash":")" + hash +
                           R"(","song_name":)" + JsonString(song->name) + R"(,"play_url":")" +
                           server_.Url("/audio/" + hash + ".mp3") + R"("}})";
  // One draw covers both kinds: with garbageInfo 40 and slowInfo 80, picks 0–39 give garbage,
  // 40–119 a late answer and 120 and up a prompt one.
  const unsigned pick = Draw(song->index, n, kPickInfo);
  if (pick < static_cast<unsigned>(mix.garbageInfo)) {
    Count(Fault::kGarbageInfo);
    // A second draw picks one of four bad shapes: an HTML error page, the first half of the good
    // JSON, the error JSON, or JSON whose play_url is unusable.
    switch (Draw(song->index, n, kInfoVariant) % 4) {
      case 0:
        response.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
        break;
      case 1:
        response.set_content(body.substr(0, body.size() / 2), "text/html");
        break;
      case 2:
        response.set_content(R"({"status":0,"err_code":20010,"data":[]})", "text/html");
        break;
      default:
        response.set_content(
            R"({"status":1,"data":{"hash":")" + hash + R"(","play_url":"no address at all"}})",
            "text/html");
        break;
    }
    return;
  }
  if (pick < static_cast<unsigned>(mix.garbageInfo + mix.slowInfo)) {
    Count(Fault::kSlowInfo);
    // Waits in 5 ms steps, checking stopping() each time, so a server that is stopping is not held
    // for the whole slowInfoMs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(mix.slowInfoMs);
    while (!server_.stopping() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A late answer falls through to the good body once its wait is over.
  response.set_content(body, "text/html; charset=utf-8");
}

void FaultService::AnswerAudio(Song& song, const httplib::Request& request,
                               httplib::Response& response) {
  // The answer is made here in full; cpp-httplib must not cut ranges out of it again.
  const_cast<httplib::Request&>(request).ranges.clear();
  FaultMix mix;
  {
    std::lock_guard lock(mutex_);
    mix = mix_;
  }
  // This request's number, starting at 0; it seeds every draw below.
  const std::uint64_t n = song.audioRequests++;
  // exchange runs first, so only the song's first audio request consults this draw, which always
  // uses number 0. Every later request finds the flag set, even after SetMix.
  if (!song.forbiddenSpent.exchange(true) &&
      Draw(song.index, 0, kPickForbidden) < static_cast<unsigned>(mix.forbiddenOnce)) {
    Count(Fault::kForbiddenOnce);
    response.status = 403;
    response.set_content("forbidden", "text/plain");
    return;
  }

  const std::string& file = song.audio;
  const std::size_t size = file.size();
  std::size_t first = 0;
  // Without a Range header the answer covers the whole file; for an empty file last stays 0 and
  // length becomes 0 below.
  std::size_t last = size == 0 ? 0 : size - 1;
  const bool ranged = ReadByteRange(request.get_header_value("Range"), size, first, last);
  response.set_header("Accept-Ranges", "bytes");
  // A range truly outside the file gets a real 416, uncounted and with no draw; for an empty file
  // every range ends here, since first >= 0 == size.
  if (ranged && (first >= size || first > last)) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }

  // One draw picks the fault among the audio kinds, in the order of FaultMix.
  const int chances[] = {mix.reset,       mix.stall,      mix.wrongRange,  mix.notSatisfiable,
                         mix.serverError, mix.longerBody, mix.shorterBody, mix.redirectLoop};
  const Fault kinds[] = {Fault::kReset,          Fault::kStall,       Fault::kWrongRange,
                         Fault::kNotSatisfiable, Fault::kServerError, Fault::kLongerBody,
                         Fault::kShorterBody,    Fault::kRedirectLoop};
  // kCount stands for "no fault". Picks are walked through cumulative chances: with Rough(0), a
  // pick of 50 passes reset (below 40), the empty stall slot and wrongRange (below 46), and stops
  // at notSatisfiable (below 58).
  Fault fault = Fault::kCount;
  int below = 0;
  const int pick = static_cast<int>(Draw(song.index, n, kPickAudio));
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    below += chances[k];
    if (pick < below) {
      fault = kinds[k];
      break;
    }
  }
  // Separate draws give some kinds a cut position and a shape, independent of the pick.
  const unsigned where = Draw(song.index, n, kWhere);
  const unsigned variant = Draw(song.index, n, kVariant);

  switch (fault) {
    case Fault::kServerError:
      Count(fault);
      response.status = variant % 2 == 0 ? 500 : 503;
      response.set_content("try later", "text/plain");
      return;
    case Fault::kRedirectLoop:
      Count(fault);
      response.status = 302;
      response.set_header("Location", server_.Url("/loop?n=1"));
      return;
    case Fault::kNotSatisfiable:
      // Only a ranged request can get the faked 416; otherwise the fault matches nothing below and
      // a clean, uncounted 200 goes out.
      if (!ranged) break;
      Count(fault);
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    default:
      break;
  }

  // Range ends are inclusive: bytes=100-199 gives a length of 100.
  std::size_t length = size == 0 ? 0 : last - first + 1;
  std::size_t claimedFirst = first;
  std::string contentRange;
  // With an even variant, a range 0-99 of a 1000-byte file sends bytes 1–99 as "bytes 1-99/1000";
  // otherwise it sends bytes 0–99 while claiming a total from size+1 to size+4096.
  if (fault == Fault::kWrongRange) {
    Count(fault);
    if (variant % 2 == 0 && length > 1) {
      // The bytes from one further on, labelled as such: true bytes at the wrong place.
      claimedFirst = first + 1;
      length -= 1;
      contentRange = "bytes " + std::to_string(claimedFirst) + "-" + std::to_string(last) + "/" +
                     std::to_string(size);
    } else {
      contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                     std::to_string(size + 1 + variant % 4096);
    }
    // This is 206 even for a request without Range, with a range covering the whole file.
    response.status = 206;
  } else if (ranged) {
    response.status = 206;
    contentRange =
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
  } else {
    response.status = 200;
  }
  if (!contentRange.empty()) response.set_header("Content-Range", contentRange);

  std::size_t stopAt = length;  // body bytes sent before the connection closes
  std::size_t garbage = 0;      // bytes sent after the promised body
  int stallMs = 0;
  switch (fault) {
    case Fault::kReset:
      Count(fault);
      // where out of 1000 sets the cut: where 250 on 400 bytes closes after 100 bytes, and where 0
      // closes before any body byte.
      stopAt = length == 0 ? 0 : where * length / 1000;
      break;
    case Fault::kStall:
      Count(fault);
      stopAt = length == 0 ? 0 : where * length / 1000;
      // The same cut as reset, followed by a silent wait of stallMs before closing.
      stallMs = mix.stallMs;
      break;
    case Fault::kShorterBody:
      if (length == 0) break;
      Count(fault);
      // Drops 1 to 16 trailing bytes, clamped by min: length 10 with where % 16 == 15 drops all
      // 10.
      stopAt = length - std::min<std::size_t>(length, 1 + where % 16);
      break;
    case Fault::kLongerBody:
      Count(fault);
      // Between 1 and 512 filler bytes follow the promised body.
      garbage = 1 + where % 512;
      break;
    default:
      break;
  }

  // The song outlives the server, which stops before the songs go.
  const std::string* data = &file;
  // Reading from claimedFirst keeps the shifted wrongRange answer true to its Content-Range label.
  const std::size_t from = claimedFirst;
  // An unthrottled song goes in 64 KiB pieces without pauses; a throttled one sleeps 20 ms before
  // each piece after the first.
  const std::size_t piece = song.bytesPerTick > 0 ? song.bytesPerTick : 64 * 1024;
  const int tick = song.bytesPerTick > 0 ? 20 : 0;
  // length is the promised Content-Length; a false return ends the response and the connection.
  response.set_content_provider(
      length, "audio/mpeg",
      [this, data, from, length, stopAt, garbage, stallMs, piece, tick](
          std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (server_.stopping()) return false;
        if (offset < stopAt) {
          if (offset > 0 && tick > 0) std::this_thread::sleep_for(std::chrono::milliseconds(tick));
          const std::size_t count = std::min<std::size_t>(piece, stopAt - offset);
          if (!sink.write(data->data() + from + offset, count)) return false;
          // The filler goes out once, right after the last promised byte, and only when stopAt
          // reached length.
          if (offset + count < length || garbage == 0) return true;
          const std::string tail(garbage, 'X');
          return sink.write(tail.data(), tail.size());
        }
        // Reached at the cut point: waits stallMs, which is 0 for every kind but stall, then
        // returns false to drop the connection.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs);
        while (!server_.stopping() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
      });
}

}  // namespace gedan::testing
