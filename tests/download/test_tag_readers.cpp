// The tags of both versions as the tag readers people and players use read them: mutagen, eyeD3,
// ffprobe, MediaInfo and ExifTool, and ffmpeg decodes the audio after the tag without an error.
// Each reader that is not installed is left out; with none installed the test is skipped.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "download/song_tags.h"
#include "support/child_process.h"
#include "support/service_fake.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

// Exits with 77 when mutagen cannot be imported, so that the next Python may be tried.
constexpr const char* kMutagenScript = R"(
import sys
try:
    from mutagen.id3 import ID3
except ImportError:
    sys.exit(77)
tag = ID3(sys.argv[1])
print('version 2.%d' % tag.version[1])
for key in ('TIT2', 'TPE1', 'TALB', 'TRCK'):
    print(key, tag[key].text[0])
print('USLT', tag.getall('USLT')[0].text)
print('hash', tag['TXXX:gedan:hash'].text[0])
picture = tag.getall('APIC')[0]
print('APIC', picture.mime, len(picture.data))
print('encodings', sorted({int(f.encoding) for f in tag.values() if hasattr(f, 'encoding')}))
)";

constexpr const char* kTitle = "晴天 (Live) 사랑";
constexpr const char* kArtist = "周杰伦、아이유";
constexpr const char* kAlbum = "叶惠美";
constexpr const char* kLyrics = "[00:01.00]故事的小黄花\r\n[00:05.50]안녕하세요\r\n";
constexpr const char* kHash = "8E1A4C0F0B8A4B0E9C5D1F2A3B4C5D6E";

SongTags Tags(Id3Version version, const Bytes& cover) {
  SongTags tags;
  tags.title = Utf8ToAnsi(kTitle);
  tags.artist = Utf8ToAnsi(kArtist);
  tags.album = Utf8ToAnsi(kAlbum);
  tags.lyrics = Utf8ToAnsi(kLyrics);
  tags.hash = kHash;
  tags.track = 7;
  tags.trackCount = 12;
  tags.cover = cover;
  tags.version = version;
  return tags;
}

struct Reader {
  const char* name;
  std::vector<std::string> programs;  // the first one found (and able to read tags) is used
  std::vector<std::string> args;      // "FILE" stands for the song
  // What the output must hold; "V" in a line stands for the minor version (3 or 4).
  std::vector<std::string> expected;
};

std::vector<Reader> Readers() {
  const std::string title = kTitle, artist = kArtist, album = kAlbum, hash = kHash;
  return {
      {"mutagen",
       {"/usr/bin/python3", "python3"},
       {"-c", kMutagenScript, "FILE"},
       {"version 2.V\n", "TIT2 " + title + "\n", "TPE1 " + artist + "\n", "TALB " + album + "\n",
        "TRCK 7/12\n", "USLT [00:01.00]故事的小黄花\r\n[00:05.50]안녕하세요\r\n\n",
        "hash " + hash + "\n", "APIC image/jpeg COVER\n",
        // UTF-16 (1) in v2.3, UTF-8 (3) in v2.4
        "encodings [ENC]\n"}},
      {"eyeD3",
       {"eyeD3"},
       {"--no-color", "FILE"},
       {"ID3 v2.V:", "title: " + title + "\n", "artist: " + artist + "\n", "album: " + album + "\n",
        "track: 7/12", "[00:01.00]故事的小黄花", "[Description: gedan:hash]\n" + hash}},
      {"ffprobe",
       {"ffprobe"},
       {"-v", "error", "-show_entries", "format_tags", "-of", "default=noprint_wrappers=1", "FILE"},
       {"TAG:title=" + title + "\n", "TAG:artist=" + artist + "\n", "TAG:album=" + album + "\n",
        "TAG:track=7/12\n", "TAG:gedan:hash=" + hash + "\n", "=[00:01.00]故事的小黄花"}},
      {"MediaInfo",
       {"mediainfo"},
       {"--Output=JSON", "FILE"},
       {"\"Title\":\"" + title + "\"", "\"Performer\":\"" + artist + "\"",
        "\"Album\":\"" + album + "\"", "\"Track_Position\":\"7\"",
        "\"Track_Position_Total\":\"12\"", "\"gedan_hash\":\"" + hash + "\"",
        "[00:01.00]故事的小黄花"}},
      {"ExifTool",
       {"exiftool"},
       {"-G1", "-S", "-Title", "-Artist", "-Album", "-Track", "-UserDefinedText", "FILE"},
       {"[ID3v2_V] Title: " + title + "\n", "[ID3v2_V] Artist: " + artist + "\n",
        "[ID3v2_V] Album: " + album + "\n", "[ID3v2_V] Track: 7/12\n",
        "[ID3v2_V] UserDefinedText: (gedan:hash) " + hash + "\n"}},
  };
}

std::string Filled(std::string line, Id3Version version, std::size_t coverSize) {
  const bool v23 = version == Id3Version::kV23;
  auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at))
      line.replace(at, from.size(), to), at += to.size();
  };
  replace("[ENC]", v23 ? "[1]" : "[3]");
  replace("COVER", std::to_string(coverSize));
  replace("2.V", v23 ? "2.3" : "2.4");
  replace("v2_V", v23 ? "v2_3" : "v2_4");
  return line;
}

// MediaInfo writes its JSON with a blank after each colon; the checks are written without.
std::string WithoutBlankAfterColons(std::string text) {
  for (std::size_t at = text.find("\": \""); at != std::string::npos; at = text.find("\": \"", at))
    text.erase(at + 2, 1);
  return text;
}

class TagReadersTest : public ::testing::TestWithParam<Id3Version> {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "gedan-readers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST_P(TagReadersTest, EveryInstalledReaderReadsEveryField) {
  // ffmpeg looks into the cover too, so where it is installed it makes a real one.
  const std::string ffmpeg = testing::FindProgram("ffmpeg");
  Bytes cover = {0xFF, 0xD8, 0xFF, 0xE0};
  cover.resize(3000, 0x5A);
  if (!ffmpeg.empty()) {
    const std::string jpeg = (root_ / "cover.jpg").string();
    const testing::ChildResult made = testing::RunChild(
        ffmpeg,
        {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", jpeg});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::ifstream in(jpeg, std::ios::binary);
    cover.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string song = (root_ / "周杰伦 - 晴天.mp3").string();
  std::ofstream(song, std::ios::binary) << testing::SilentMpeg(300);
  ASSERT_EQ(WriteSongTags(song, Tags(GetParam(), cover)).outcome, TagOutcome::kTagged);

  int used = 0;
  for (const Reader& reader : Readers()) {
    SCOPED_TRACE(reader.name);
    std::vector<std::string> args = reader.args;
    for (std::string& arg : args)
      if (arg == "FILE") arg = song;
    std::optional<testing::ChildResult> result;
    for (const std::string& name : reader.programs) {
      const std::string program = name.front() == '/' ? name : testing::FindProgram(name);
      if (program.empty() || !fs::exists(program)) continue;
      testing::ChildResult run = testing::RunChild(program, args);
      if (run.exitCode == 77) continue;  // this Python has no mutagen
      result = std::move(run);
      break;
    }
    if (!result) {
      std::cout << "[ skipped  ] " << reader.name << " is not installed\n";
      continue;
    }
    ++used;
    EXPECT_EQ(result->exitCode, 0) << result->err;
    const std::string out = WithoutBlankAfterColons(result->out);
    for (const std::string& line : reader.expected) {
      const std::string wanted = Filled(line, GetParam(), cover.size());
      EXPECT_NE(out.find(wanted), std::string::npos) << "missing: " << wanted << "\nin:\n" << out;
    }
  }

  // The audio after the tag decodes without an error.
  if (!ffmpeg.empty()) {
    ++used;
    const testing::ChildResult decoded =
        testing::RunChild(ffmpeg, {"-v", "error", "-i", song, "-map", "0:a", "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.err, "");
  }
  if (used == 0) GTEST_SKIP() << "no tag reader is installed";
}

INSTANTIATE_TEST_SUITE_P(Versions, TagReadersTest,
                         ::testing::Values(Id3Version::kV24, Id3Version::kV23),
                         [](const ::testing::TestParamInfo<Id3Version>& version) {
                           return std::string(version.param == Id3Version::kV23 ? "Id3v23"
                                                                                : "Id3v24");
                         });

}  // namespace
}  // namespace gedan
