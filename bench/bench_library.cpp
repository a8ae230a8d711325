// The work a saved song costs after its last byte: tagging the file and recording it in the
// archive. Each song should take well under 5 ms, or a playlist of small songs would wait on it.

#include <cstdint>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "download/song_archive.h"
#include "download/song_tags.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

// 4 MiB of silent MPEG-1 Layer III frames (417 bytes each).
std::string SongBody() {
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x64';
  std::string body;
  while (body.size() < 4 * 1024 * 1024) body += frame;
  return body;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

SongTags Tags() {
  SongTags tags = TagsFromRow(Utf8ToAnsi("周杰伦 - 晴天"), {}, {}, Utf8ToAnsi("叶惠美"));
  tags.track = 3;
  tags.hash = "8E1A4C0F0B8A4B0E9C5D1F2A3B4C5D6E";
  for (int i = 0; i < 60; ++i)
    tags.lyrics += Utf8ToAnsi("[00:01.00]故事的小黄花 从出生那年就飘着\r\n");
  return tags;
}

class Folder {
 public:
  Folder() {
    std::string templ = (fs::temp_directory_path() / "gedan-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    path_ = templ;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A freshly downloaded song: no tag yet, so the tag goes in front of the 4 MiB of audio.
void BM_TagAndRecordNewSong(benchmark::State& state) {
  Folder folder;
  const std::string body = SongBody();
  const std::string path = folder.File("song.mp3.part");
  const SongTags tags = Tags();
  SongArchive archive(folder.File("archive.sqlite3"));
  if (!archive.IsOpen()) std::abort();
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteWhole(path, body);
    state.ResumeTiming();
    if (WriteSongTags(path, tags).outcome != TagOutcome::kTagged) std::abort();
    if (!archive.Record("hash" + std::to_string(n++), path, 4 * 1024 * 1024)) std::abort();
  }
}
BENCHMARK(BM_TagAndRecordNewSong)->Unit(benchmark::kMillisecond);

// A song that came with a tag of its own, big enough for the new one: written in place.
void BM_TagAndRecordTaggedSong(benchmark::State& state) {
  Folder folder;
  const std::string path = folder.File("song.mp3.part");
  WriteWhole(path, SongBody());
  const SongTags tags = Tags();
  if (WriteSongTags(path, tags).outcome != TagOutcome::kTagged) std::abort();
  SongArchive archive(folder.File("archive.sqlite3"));
  std::int64_t n = 0;
  for (auto _ : state) {
    if (WriteSongTags(path, tags).outcome != TagOutcome::kTagged) std::abort();
    if (!archive.Record("hash" + std::to_string(n++), path, 4 * 1024 * 1024)) std::abort();
  }
}
BENCHMARK(BM_TagAndRecordTaggedSong)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gedan
