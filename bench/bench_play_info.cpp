// Reading one play-info answer, as a download worker does for every song: a JsonObject made for
// the answer, parsed, and six members read. A new engine for each answer against the worker
// thread's kept one.

#include <string>

#include <benchmark/benchmark.h>

#include "json/json_object.h"
#include "text/value.h"

namespace gedan {
namespace {

// An answer of the usual shape, lyrics included.
Text Answer() {
  Text lyrics;
  for (int line = 0; line < 60; ++line)
    lyrics += "[01:" + std::to_string(10 + line) + ".00]la la la\\n";
  return R"({"status":1,"err_code":0,"data":{"hash":"0123456789ABCDEF0123456789ABCDEF",)"
         R"("album_id":"30000001","play_url":"http://127.0.0.1:8080/audio/0123456789ABCDEF.mp3",)"
         R"("song_name":"bench song","author_name":"bench","album_name":"bench album",)"
         R"("img":"http://127.0.0.1:8080/{size}/cover.jpg","lyrics":")" +
         lyrics + R"("}})";
}

void ReadMembers(JsonObject& answer, const Text& text) {
  if (!answer.Parse(text)) return;
  for (const char* path : {"data['play_url']", "data['song_name']", "data['author_name']",
                           "data['album_name']", "data['img']", "data['lyrics']"})
    benchmark::DoNotOptimize(answer.GetText(path));
}

void BM_PlayInfoNewEngine(benchmark::State& state) {
  const Text text = Answer();
  for (auto _ : state) {
    JsonObject answer;
    ReadMembers(answer, text);
  }
}

void BM_PlayInfoThreadEngine(benchmark::State& state) {
  const Text text = Answer();
  for (auto _ : state) {
    JsonObject answer = JsonObject::OnThreadEngine();
    ReadMembers(answer, text);
  }
}

BENCHMARK(BM_PlayInfoNewEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayInfoThreadEngine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gedan
