/*
 * Exercises the song-tagging calls (WriteSongTags, ReadTaggedHash, IsMpegAudio, WriteLyricsFile,
 * LyricsPath) on files built byte by byte, plus the pure helpers TagsFromRow, CoverUrl and
 * IsImage. The builders at the top make silent MPEG frames, ID3v1 and ID3v2 tags and minimal
 * JPEG/PNG covers. Each file test writes one of these into a fresh folder of TagFileTest. It calls
 * the code under test and reads the result back through TagLib. It also checks that everything
 * after the leading ID3v2 tag still equals the original bytes. TagFileTest runs every file test
 * twice, once in the temporary directory and once in /dev/shm, and HeldToPermissions lets the
 * read-only test hold even when run as root.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <attachedpictureframe.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <id3v2tag.h>
#include <linux/capability.h>
#include <mpegfile.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <textidentificationframe.h>
#include <unistd.h>
#include <unsynchronizedlyricsframe.h>

#include "download/song_tags.h"
#include "text/bytes.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

// ---- Audio made by the test --------------------------------------------------------------------

// MPEG frames of one header each, numbered in their payload so that any moved byte shows.
Bytes Frames(std::initializer_list<unsigned char> header, int length, int count) {
  // Each frame is the header followed by length minus header.size() payload bytes; the first two
  // payload bytes hold the frame index, low byte first, so a shifted or reordered frame changes
  // the stream. With length 417 and a 4-byte header the payload is 413 bytes. Length must exceed
  // the header by at least two bytes.
  Bytes stream;
  for (int i = 0; i < count; ++i) {
    stream.insert(stream.end(), header.begin(), header.end());
    Bytes payload(static_cast<std::size_t>(length) - header.size(), 0);
    payload[0] = static_cast<unsigned char>(i);
    payload[1] = static_cast<unsigned char>(i >> 8);
    stream.insert(stream.end(), payload.begin(), payload.end());
  }
  return stream;
}

// Silent MPEG-1 Layer III at 128 kbit/s, 44.1 kHz: 417 bytes a frame.
Bytes SilentStream(int count = 300) {
  // 300 frames of 417 bytes give a 125100-byte stream.
  return Frames({0xFF, 0xFB, 0x90, 0x64}, 417, count);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An ID3v1 tag, the kind that follows the audio.
Bytes Id3v1() {
  // An ID3v1 tag is exactly 128 bytes starting with "TAG"; the rest is filled with blanks.
  Bytes tag = ToBytes("TAGold title");
  tag.resize(128, ' ');
  return tag;
}

// An ID3v2 tag made by TagLib, as another program would have written it.
Bytes OldTag(int version, const std::string& title, std::size_t padding = 0) {
  TagLib::ID3v2::Tag tag;
  tag.setTitle(TagLib::String(title, TagLib::String::UTF8));
  tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
      "old", TagLib::StringList(TagLib::String("stale")), TagLib::String::Latin1));
  // Any version other than 3 renders as v2.4.
  const TagLib::ByteVector data = tag.render(version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
  Bytes bytes(data.begin(), data.end());
  // TagLib pads on its own; re-state the size to take the extra padding.
  bytes.resize(bytes.size() + padding, 0);
  // The size field excludes the 10-byte header. Lines below store it synchsafe, 7 bits per byte,
  // most significant first: a body of 300 gives 0, 0, 2, 44 (300 = 2·128 + 44).
  const std::size_t body = bytes.size() - 10;
  for (int i = 0; i < 4; ++i)
    bytes[6 + i] = static_cast<unsigned char>((body >> (21 - 7 * i)) & 0x7F);
  return bytes;
}

// The size of the ID3v2 tag at the front, footer included; 0 when there is none.
std::size_t LeadingTagSize(const Bytes& file) {
  // Anything shorter than a header or not starting with "ID3" counts as having no tag.
  if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3') return 0;
  // Reverses the synchsafe encoding that OldTag writes, taking the low 7 bits from each of bytes 6
  // to 9.
  const std::size_t body = (std::size_t{file[6]} << 21) | (std::size_t{file[7]} << 14) |
                           (std::size_t{file[8]} << 7) | std::size_t{file[9]};
  // Adds the 10-byte header, and another 10 when header flag 0x10 announces a footer; a 300-byte
  // body without footer gives 310.
  return 10 + body + ((file[5] & 0x10) ? 10 : 0);
}

Bytes WithoutLeadingTag(const Bytes& file) {
  // Only the first tag is removed, so a file still holding a second tag compares unequal to the
  // audio.
  return Bytes(file.begin() + static_cast<long>(LeadingTagSize(file)), file.end());
}

Bytes Jpeg(std::size_t size) {
  // Size must be at least 3 so the magic fits; the filler byte is arbitrary.
  Bytes jpeg(size, 0x5A);
  const unsigned char magic[] = {0xFF, 0xD8, 0xFF};
  std::copy(std::begin(magic), std::end(magic), jpeg.begin());
  return jpeg;
}

Bytes Png(std::size_t size) {
  // Size must be at least 8 for the PNG signature.
  Bytes png(size, 0x11);
  const unsigned char magic[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(magic), std::end(magic), png.begin());
  return png;
}

// ---- Files -------------------------------------------------------------------------------------

// Every file test runs in the system's temporary directory and in shared memory: file systems
// that can insert blocks in front of the audio take another path than those that cannot.
// While it lives, the calling thread is held to file permissions as any user is, the superuser
// too (tests run as root in CI): the capabilities that override them are out of its effective
// set. Capabilities belong to each thread, and the permitted set keeps them for the way back.
class HeldToPermissions {
 public:
  HeldToPermissions() {
    // If the capabilities cannot be read, held_ stays false and nothing is changed or later
    // restored.
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    // Version 3 of the capability interface uses two 32-bit words per set, covering capabilities 0
    // to 63, so both words are copied.
    __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
    // cap / 32 picks the word and cap % 32 the bit; CAP_DAC_OVERRIDE (1) clears bit 1 of word 0.
    // Only the effective set is narrowed, and the permitted set is left alone so the destructor
    // may raise them again.
    for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      held[cap / 32].effective &= ~(1u << (cap % 32));
    held_ = ::syscall(SYS_capset, &header_, held) == 0;
  }
  ~HeldToPermissions() {
    // Restores the saved sets only when they were actually lowered.
    if (held_) ::syscall(SYS_capset, &header_, saved_);
  }
  HeldToPermissions(const HeldToPermissions&) = delete;
  HeldToPermissions& operator=(const HeldToPermissions&) = delete;
  bool held() const { return held_; }

 private:
  // A pid of 0 in the header addresses the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool held_ = false;
};

class TagFileTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Any parameter other than "temp" selects /dev/shm.
    const fs::path base =
        GetParam() == std::string("temp") ? fs::temp_directory_path() : fs::path("/dev/shm");
    if (!fs::is_directory(base)) GTEST_SKIP() << base << " is missing";
    std::string templ = (base / "gedan-tags-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of templ is passed.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    // The folder's owner gets full rights again before removal, so remove_all can delete its
    // entries; errors are ignored so teardown never fails a test.
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (root_ / name).string();
    // The file is truncated on each call, so loops can reuse one name to start every case from the
    // same bytes.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
      names.push_back(entry.path().filename().string());
    // Sorted so the listing can be compared with an expected vector; it shows that no side file
    // was left behind.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

SongTags FullTags() {
  SongTags tags;
  // The fields hold text converted from UTF-8, mixing Chinese and Korean, so the readback compares
  // against the UTF-8 source.
  tags.title = Utf8ToAnsi("晴天 (Live) 사랑");
  tags.artist = Utf8ToAnsi("周杰伦、아이유");
  tags.album = Utf8ToAnsi("叶惠美");
  tags.lyrics = Utf8ToAnsi("[00:01.00]故事的小黄花\r\n[00:05.50]안녕하세요\r\n");
  tags.hash = "8E1A4C0F0B8A4B0E9C5D1F2A3B4C5D6E";
  tags.track = 7;
  // A 5000-byte cover, well under kMaxCoverBytes, so it is always accepted.
  tags.cover = Jpeg(5000);
  return tags;
}

Bytes PictureBytes(const TagLib::ID3v2::AttachedPictureFrame& frame) {
  const TagLib::ByteVector picture = frame.picture();
  return Bytes(picture.begin(), picture.end());
}

TagLib::String Unicode(const char* utf8) {
  // Comparisons are made against TagLib strings built from the same UTF-8 literals.
  return TagLib::String(utf8, TagLib::String::UTF8);
}

TEST_P(TagFileTest, EveryFieldReadsBackThroughTagLibAndTheAudioStaysPut) {
  const Bytes audio = SilentStream();
  const std::string path = Write("song.mp3.part", audio);
  const SongTags tags = FullTags();

  const TagResult result = WriteSongTags(path, tags);
  ASSERT_EQ(result.outcome, TagOutcome::kTagged) << result.detail;
  EXPECT_TRUE(result.cover);

  const Bytes file = Read(path);
  // The bytes after the new tag equal the original stream, so the audio was not altered.
  EXPECT_EQ(WithoutLeadingTag(file), audio);
  EXPECT_EQ(Names(), std::vector<std::string>{"song.mp3.part"});  // nothing left beside it

  // The false skips audio properties; only the tag is read.
  TagLib::MPEG::File mpeg(path.c_str(), false);
  ASSERT_TRUE(mpeg.isValid());
  TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag();
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->header()->majorVersion(), 4u);
  // The size TagLib reports matches the header's own size field, so the header describes the tag
  // truthfully.
  EXPECT_EQ(tag->header()->completeTagSize(), LeadingTagSize(file));
  EXPECT_EQ(tag->title(), Unicode("晴天 (Live) 사랑"));
  EXPECT_EQ(tag->artist(), Unicode("周杰伦、아이유"));
  EXPECT_EQ(tag->album(), Unicode("叶惠美"));
  EXPECT_EQ(tag->track(), 7u);

  const auto& frames = tag->frameListMap();
  ASSERT_EQ(frames["APIC"].size(), 1u);
  auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames["APIC"].front());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->mimeType(), "image/jpeg");
  EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  EXPECT_EQ(PictureBytes(*picture), tags.cover);

  ASSERT_EQ(frames["USLT"].size(), 1u);
  auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frames["USLT"].front());
  ASSERT_NE(lyrics, nullptr);
  EXPECT_EQ(lyrics->text(), Unicode("[00:01.00]故事的小黄花\r\n[00:05.50]안녕하세요\r\n"));

  auto* hash = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "gedan:hash");
  ASSERT_NE(hash, nullptr);
  // A user text frame's field list starts with its description, so the hash is field 1.
  ASSERT_EQ(hash->fieldList().size(), 2u);
  EXPECT_EQ(hash->fieldList()[1], TagLib::String(tags.hash));
}

// Both versions as TagLib reads them: v2.4 with UTF-8 text, v2.3 (for players that know no v2.4,
// and no UTF-8) with UTF-16 text; frame sizes are counted differently in the two, so a frame
// rendered for the wrong version would not read back at all.
TEST_P(TagFileTest, BothVersionsReadBackWithTheTrackOfTheListAndTheirOwnTextEncoding) {
  // Each row pairs the requested version with the major number and text encoding expected on
  // reading.
  const struct {
    Id3Version version;
    unsigned major;
    TagLib::String::Type encoding;
  } versions[] = {{Id3Version::kV24, 4, TagLib::String::UTF8},
                  {Id3Version::kV23, 3, TagLib::String::UTF16}};
  for (const auto& v : versions) {
    SCOPED_TRACE(v.major);
    const Bytes audio = SilentStream();
    const std::string path = Write("song.mp3", audio);
    SongTags tags = FullTags();
    // With trackCount set the track frame reads "7/12", while track() still gives 7.
    tags.trackCount = 12;
    tags.version = v.version;
    ASSERT_EQ(WriteSongTags(path, tags).outcome, TagOutcome::kTagged);
    EXPECT_EQ(WithoutLeadingTag(Read(path)), audio);

    TagLib::MPEG::File mpeg(path.c_str(), false);
    ASSERT_TRUE(mpeg.isValid());
    TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->header()->majorVersion(), v.major);
    EXPECT_EQ(tag->title(), Unicode("晴天 (Live) 사랑"));
    EXPECT_EQ(tag->artist(), Unicode("周杰伦、아이유"));
    EXPECT_EQ(tag->album(), Unicode("叶惠美"));
    EXPECT_EQ(tag->track(), 7u);
    const auto& frames = tag->frameListMap();
    ASSERT_EQ(frames["TRCK"].size(), 1u);
    EXPECT_EQ(frames["TRCK"].front()->toString(), "7/12");
    // Every text frame, not just one, must carry the version's encoding.
    for (const char* id : {"TIT2", "TPE1", "TALB", "TRCK"}) {
      ASSERT_EQ(frames[id].size(), 1u) << id;
      auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames[id].front());
      ASSERT_NE(text, nullptr) << id;
      EXPECT_EQ(text->textEncoding(), v.encoding) << id;
    }
    ASSERT_EQ(frames["USLT"].size(), 1u);
    auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frames["USLT"].front());
    ASSERT_NE(lyrics, nullptr);
    EXPECT_EQ(lyrics->textEncoding(), v.encoding);
    EXPECT_EQ(lyrics->text(), Unicode("[00:01.00]故事的小黄花\r\n[00:05.50]안녕하세요\r\n"));
    ASSERT_EQ(frames["APIC"].size(), 1u);
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames["APIC"].front());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(PictureBytes(*picture), tags.cover);
    // ReadTaggedHash must find the hash in both versions.
    EXPECT_EQ(ReadTaggedHash(path), std::optional<std::string>(tags.hash));
  }
}

// A song tagged once in one version and then in the other carries only the newer tag.
TEST_P(TagFileTest, RetaggingInTheOtherVersionReplacesTheTag) {
  const Bytes audio = SilentStream();
  const std::string path = Write("song.mp3", audio);
  SongTags tags = FullTags();
  // Going v2.4 → v2.3 → v2.4 checks replacement in both directions on the same file.
  for (Id3Version version : {Id3Version::kV24, Id3Version::kV23, Id3Version::kV24}) {
    tags.version = version;
    ASSERT_EQ(WriteSongTags(path, tags).outcome, TagOutcome::kTagged);
    TagLib::MPEG::File mpeg(path.c_str(), false);
    ASSERT_NE(mpeg.ID3v2Tag(), nullptr);
    EXPECT_EQ(mpeg.ID3v2Tag()->header()->majorVersion(), version == Id3Version::kV23 ? 3u : 4u);
    EXPECT_EQ(mpeg.ID3v2Tag()->title(), Unicode("晴天 (Live) 사랑"));
    EXPECT_EQ(WithoutLeadingTag(Read(path)), audio);
  }
}

TEST_P(TagFileTest, TheHashWrittenIsTheHashReadBack) {
  const std::string path = Write("song.mp3", SilentStream());
  // An untagged file yields no hash, and so does a missing one further down.
  EXPECT_EQ(ReadTaggedHash(path), std::nullopt);
  SongTags tags = FullTags();
  tags.hash = "0A1B2C3D";
  ASSERT_EQ(WriteSongTags(path, tags).outcome, TagOutcome::kTagged);
  EXPECT_EQ(ReadTaggedHash(path), std::optional<std::string>("0A1B2C3D"));
  EXPECT_EQ(ReadTaggedHash((root_ / "missing.mp3").string()), std::nullopt);
}

TEST_P(TagFileTest, EmptyFieldsWriteNoFrames) {
  const std::string path = Write("song.mp3.part", SilentStream());
  // Everything but the title is left at its default, so the tag must hold exactly one frame.
  SongTags tags;
  tags.title = "Title";
  ASSERT_EQ(WriteSongTags(path, tags).outcome, TagOutcome::kTagged);

  TagLib::MPEG::File mpeg(path.c_str(), false);
  ASSERT_NE(mpeg.ID3v2Tag(), nullptr);
  const auto& frames = mpeg.ID3v2Tag()->frameList();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames.front()->frameID(), "TIT2");
}

struct CoverCase {
  const char* name;
  Bytes cover;
  const char* mime;  // nullptr: no APIC frame
};

// The limit is inclusive: kMaxCoverBytes is accepted, one byte more is dropped. A rejected cover
// still leaves a tagged file, with result.cover false and no APIC frame.
TEST_P(TagFileTest, OnlyJpegAndPngCoversUpToTheLimitGoIn) {
  const CoverCase cases[] = {
      {"jpeg", Jpeg(100), "image/jpeg"},
      {"png", Png(100), "image/png"},
      {"jpeg at the limit", Jpeg(kMaxCoverBytes), "image/jpeg"},
      {"jpeg above the limit", Jpeg(kMaxCoverBytes + 1), nullptr},
      {"html error page", ToBytes("<html><body>404 Not Found</body></html>"), nullptr},
      {"gif", ToBytes("GIF89a........"), nullptr},
      {"truncated png magic", Bytes{0x89, 0x50, 0x4E}, nullptr},
      {"none", Bytes{}, nullptr},
  };
  // Fewer frames keep the eight cases quick.
  const Bytes audio = SilentStream(50);
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("song.mp3.part", audio);
    SongTags tags = FullTags();
    tags.cover = c.cover;
    const TagResult result = WriteSongTags(path, tags);
    ASSERT_EQ(result.outcome, TagOutcome::kTagged) << result.detail;
    EXPECT_EQ(result.cover, c.mime != nullptr);
    EXPECT_EQ(WithoutLeadingTag(Read(path)), audio);

    TagLib::MPEG::File mpeg(path.c_str(), false);
    ASSERT_NE(mpeg.ID3v2Tag(), nullptr);
    const auto pictures = mpeg.ID3v2Tag()->frameListMap()["APIC"];
    if (c.mime == nullptr) {
      EXPECT_TRUE(pictures.isEmpty());
      EXPECT_EQ(mpeg.ID3v2Tag()->title(), Unicode("晴天 (Live) 사랑"));  // the rest is there
    } else {
      ASSERT_EQ(pictures.size(), 1u);
      auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->mimeType(), c.mime);
      EXPECT_EQ(PictureBytes(*picture), c.cover);
    }
  }
}

TEST_P(TagFileTest, EmptyLyricsWriteNoUslt) {
  const std::string path = Write("song.mp3.part", SilentStream());
  SongTags tags = FullTags();
  tags.lyrics.clear();
  ASSERT_EQ(WriteSongTags(path, tags).outcome, TagOutcome::kTagged);
  TagLib::MPEG::File mpeg(path.c_str(), false);
  ASSERT_NE(mpeg.ID3v2Tag(), nullptr);
  EXPECT_TRUE(mpeg.ID3v2Tag()->frameListMap()["USLT"].isEmpty());
  EXPECT_FALSE(mpeg.ID3v2Tag()->frameListMap()["TIT2"].isEmpty());
}

// A v2.4 tag with a footer: header flag 0x10 and "3DI" after the frames, not counted in the size.
Bytes TagWithFooter() {
  Bytes tag = OldTag(4, "footer");
  // Sets the footer flag in header byte 5.
  tag[5] |= 0x10;
  // The footer repeats the header's 10 bytes with "3DI" as its identifier; the size field is
  // unchanged, as a footer is not counted in it.
  Bytes footer(tag.begin(), tag.begin() + 10);
  footer[0] = '3';
  footer[1] = 'D';
  footer[2] = 'I';
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  // Gives 0 when stat fails.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct OldTagCase {
  const char* name;
  Bytes before;  // tags in front of the audio
  bool inPlace;  // the new tag fits into their room: the file itself is written over
};

TEST_P(TagFileTest, TagsInFrontAreReplacedAndEverythingElseIsKept) {
  // The 5300 padding is just enough for FullTags with its 5000-byte cover. Cases marked true must
  // be written over in place; the others are not checked for it.
  const OldTagCase cases[] = {
      {"small v2.3 tag", OldTag(3, "old"), false},
      {"v2.4 tag with room to spare", OldTag(4, "old", 20000), true},
      {"tag just big enough", OldTag(4, "old", 5300), true},
      {"padding beyond what is kept", OldTag(4, "old", 600000), false},
      {"tag with a footer", TagWithFooter(), false},
      {"two tags in a row", Concat({OldTag(3, "first"), OldTag(4, "second")}), false},
  };
  const Bytes audio = SilentStream();
  // The ID3v1 tag at the end must survive along with the audio.
  const Bytes after = Concat({audio, Id3v1()});
  for (const OldTagCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("song.mp3.part", Concat({c.before, after}));
    // The old tags in front must not hide the audio from IsMpegAudio.
    ASSERT_TRUE(IsMpegAudio(path));
    const ino_t inode = Inode(path);
    const TagResult result = WriteSongTags(path, FullTags());
    ASSERT_EQ(result.outcome, TagOutcome::kTagged) << result.detail;
    if (c.inPlace) {
      // An unchanged inode shows the file itself was rewritten rather than replaced.
      EXPECT_EQ(Inode(path), inode);
    }

    const Bytes file = Read(path);
    EXPECT_EQ(WithoutLeadingTag(file), after);
    TagLib::MPEG::File mpeg(path.c_str(), false);
    ASSERT_NE(mpeg.ID3v2Tag(), nullptr);
    EXPECT_EQ(mpeg.ID3v2Tag()->header()->majorVersion(), 4u);
    EXPECT_EQ(mpeg.ID3v2Tag()->title(), Unicode("晴天 (Live) 사랑"));
    // The user text frame from the old tag must be gone, so nothing of an old tag is merged in.
    EXPECT_EQ(TagLib::ID3v2::UserTextIdentificationFrame::find(mpeg.ID3v2Tag(), "old"), nullptr);
    EXPECT_EQ(Names(), std::vector<std::string>{"song.mp3.part"});
  }
}

TEST_P(TagFileTest, TaggingTwiceGivesTheSameFile) {
  const std::string path = Write("song.mp3.part", SilentStream());
  ASSERT_EQ(WriteSongTags(path, FullTags()).outcome, TagOutcome::kTagged);
  const Bytes once = Read(path);
  ASSERT_EQ(WriteSongTags(path, FullTags()).outcome, TagOutcome::kTagged);
  // Tagging is repeatable: the second run produces byte-identical output.
  EXPECT_EQ(Read(path), once);
}

struct StreamCase {
  const char* name;
  Bytes body;
  bool mpeg;
};

Bytes RandomBytes(std::size_t n, unsigned seed) {
  // A fixed seed keeps the random case the same on every run.
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

TEST_P(TagFileTest, OnlyMpegAudioIsTaggedAnythingElseStaysByteForByte) {
  const Bytes html = ToBytes(
      "<!DOCTYPE html><html><head><title>403 Forbidden</title></head><body>nope</body></html>");
  const StreamCase cases[] = {
      {"MPEG-1 Layer III", SilentStream(), true},
      {"MPEG-1 Layer III with padded frames",
       Concat({Frames({0xFF, 0xFB, 0x92, 0x64}, 418, 2), SilentStream(3)}), true},
      {"MPEG-2 Layer III", Frames({0xFF, 0xF3, 0x80, 0x64}, 208, 20), true},
      {"MPEG-1 Layer II", Frames({0xFF, 0xFD, 0xA4, 0x04}, 576, 20), true},
      {"MPEG-1 Layer I", Frames({0xFF, 0xFF, 0xC0, 0x00}, 416, 20), true},
      {"three frames exactly", SilentStream(3), true},
      {"HTML page", html, false},
      {"random bytes", RandomBytes(100000, 7), false},
      {"empty file", Bytes{}, false},
      {"a tag, then HTML", Concat({OldTag(3, "x"), html}), false},
      {"a tag cut short", BytesLeft(OldTag(3, "x"), 40), false},
      {"a tag, then half a header", Concat({OldTag(3, "x"), Bytes{0xFF, 0xFB, 0x90}}), false},
      {"two frames only", SilentStream(2), false},
      {"frames of a wrong length", Frames({0xFF, 0xFB, 0x90, 0x64}, 418, 20), false},
      {"one frame, then HTML", Concat({SilentStream(1), html}), false},
      {"reserved version", Frames({0xFF, 0xEB, 0x90, 0x64}, 417, 20), false},
      {"free bit rate", Frames({0xFF, 0xFB, 0x00, 0x64}, 417, 20), false},
      {"sample rates mixed", Concat({SilentStream(1), Frames({0xFF, 0xFB, 0x94, 0x64}, 384, 2)}),
       false},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("song.mp3.part", c.body);
    EXPECT_EQ(IsMpegAudio(path), c.mpeg);
    const TagResult result = WriteSongTags(path, FullTags());
    // Anything not recognised must come back as kNotMpeg.
    EXPECT_EQ(result.outcome, c.mpeg ? TagOutcome::kTagged : TagOutcome::kNotMpeg) << result.detail;
    const Bytes file = Read(path);
    if (c.mpeg) {
      EXPECT_EQ(WithoutLeadingTag(file), c.body);
    } else {
      // Rejected input must be left byte for byte.
      EXPECT_EQ(file, c.body);
    }
  }
}

TEST_P(TagFileTest, FilesThatCannotBeWrittenFailAndStayAsTheyWere) {
  // A missing path and a folder both fail instead of creating or replacing anything.
  EXPECT_EQ(WriteSongTags((root_ / "missing.mp3.part").string(), FullTags()).outcome,
            TagOutcome::kFailed);
  EXPECT_FALSE(IsMpegAudio((root_ / "missing.mp3.part").string()));
  fs::create_directory(root_ / "folder.mp3.part");
  EXPECT_EQ(WriteSongTags((root_ / "folder.mp3.part").string(), FullTags()).outcome,
            TagOutcome::kFailed);

  // A full disk, as far as this process can tell: writes beyond the limit fail. Blocks inserted
  // in front of the audio are not held to that limit, so only a copy shows it.
  if (GetParam() == std::string("temp")) return;
  const Bytes audio = SilentStream(500);
  const std::string path = Write("song.mp3.part", audio);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // 100 KiB is below the 208500-byte stream (500 × 417), so writing a full copy must run into the
  // limit.
  small.rlim_cur = 100 * 1024;
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const TagResult result = WriteSongTags(path, FullTags());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result.outcome, TagOutcome::kFailed);
  EXPECT_FALSE(result.detail.empty());
  // The failure leaves the original untouched and, by the listing below, no partial copy beside
  // it.
  EXPECT_EQ(Read(path), audio);
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder.mp3.part", "song.mp3.part"}));
}

TEST_P(TagFileTest, AReadOnlyFileFails) {
  const Bytes audio = SilentStream();
  const std::string path = Write("song.mp3.part", audio);
  // Only the owner may read; nobody may write.
  fs::permissions(path, fs::perms::owner_read);
  {
    const HeldToPermissions ordinary;
    ASSERT_TRUE(ordinary.held());
    // The file is out of this thread's reach, whoever runs the test.
    const int fd = ::open(path.c_str(), O_WRONLY);
    // Checks the setup first: with the capabilities dropped, even root cannot open the file for
    // writing.
    EXPECT_EQ(fd, -1);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(WriteSongTags(path, FullTags()).outcome, TagOutcome::kFailed);
  }
  // The capabilities are back here, so the file is read regardless of who runs the test.
  EXPECT_EQ(Read(path), audio);
}

TEST_P(TagFileTest, TheTaggedFileKeepsItsPermissions) {
  const std::string path = Write("song.mp3.part", SilentStream());
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(WriteSongTags(path, FullTags()).outcome, TagOutcome::kTagged);
  // The file keeps its mode of owner read/write plus group read.
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_P(TagFileTest, LyricsFileIsUtf8AndWrittenWhole) {
  const std::string song = (root_ / "周杰伦 - 晴天.mp3").string();
  const std::string lrc = LyricsPath(song);
  EXPECT_EQ(lrc, (root_ / "周杰伦 - 晴天.lrc").string());
  // The lyrics come in converted form and must reach the file as UTF-8.
  ASSERT_TRUE(WriteLyricsFile(lrc, Utf8ToAnsi("[00:01.00]故事的小黄花\n[00:05.50]안녕\n")));
  const Bytes written = Read(lrc);
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "[00:01.00]故事的小黄花\n[00:05.50]안녕\n");

  // Empty lyrics write nothing; a lyrics file that is there already stays as it is.
  EXPECT_FALSE(WriteLyricsFile((root_ / "none.lrc").string(), ""));
  // A lyrics file already present is not overwritten, and the call reports false.
  EXPECT_FALSE(WriteLyricsFile(lrc, "[00:00.00]x"));
  EXPECT_EQ(Read(lrc), written);
  // A text file's last line ends with a line break; one is added where the lyrics have none.
  const std::string other = (root_ / "other.lrc").string();
  ASSERT_TRUE(WriteLyricsFile(other, "[00:00.00]x"));
  // A missing final line break is added.
  EXPECT_EQ(Read(other), ToBytes("[00:00.00]x\n"));
  fs::remove(other);
  ASSERT_TRUE(WriteLyricsFile(other, "[00:00.00]x\r\n[00:01.00]y\r\n"));
  // Lyrics ending in CRLF keep that ending, with nothing added.
  EXPECT_EQ(Read(other), ToBytes("[00:00.00]x\r\n[00:01.00]y\r\n"));
  fs::remove(other);
  EXPECT_EQ(Names(), std::vector<std::string>{"周杰伦 - 晴天.lrc"});

  // A missing folder fails rather than being created.
  EXPECT_FALSE(WriteLyricsFile((root_ / "missing" / "a.lrc").string(), "[00:00.00]x"));
}

// Links planted under the lyrics file's names are never written through.
TEST_P(TagFileTest, LyricsAreNeverWrittenThroughALink) {
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "precious";
  const fs::path lrc = root_ / "a.lrc";
  fs::create_symlink(victim, lrc);
  // A link at the lyrics name itself is refused.
  EXPECT_FALSE(WriteLyricsFile(lrc.string(), "[00:00.00]x"));
  fs::remove(lrc);
  // A link at the name with ".part" appended must not be written through either; the lyrics still
  // land in a real file, the victim keeps its content, and the link is gone afterwards.
  fs::create_symlink(victim, lrc.string() + ".part");
  EXPECT_TRUE(WriteLyricsFile(lrc.string(), "[00:00.00]x"));
  EXPECT_EQ(Read(victim.string()), ToBytes("precious"));
  EXPECT_EQ(Read(lrc.string()), ToBytes("[00:00.00]x\n"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(lrc.string() + ".part")));

  // Nor are tags: a linked file is refused.
  const fs::path song = root_ / "s.mp3";
  fs::create_symlink(victim, song);
  // A song path that is a link fails and leaves the file it points to unchanged.
  EXPECT_EQ(WriteSongTags(song.string(), FullTags()).outcome, TagOutcome::kFailed);
  EXPECT_EQ(Read(victim.string()), ToBytes("precious"));
}

// The generator names the instances after the parameter, "temp" and "shm".
INSTANTIATE_TEST_SUITE_P(Folders, TagFileTest, testing::Values("temp", "shm"),
                         [](const testing::TestParamInfo<const char*>& folder) {
                           return std::string(folder.param);
                         });

TEST(LyricsPath, ReplacesTheLastExtensionOfTheFileName) {
  EXPECT_EQ(LyricsPath("/music/a - b.mp3"), "/music/a - b.lrc");
  // Only a dot in the file name counts, not one in a folder name. A name whose only dot leads, as
  // in ".hidden", gets ".lrc" appended.
  EXPECT_EQ(LyricsPath("/music/v1.2 - song.mp3"), "/music/v1.2 - song.lrc");
  EXPECT_EQ(LyricsPath("/music.d/song"), "/music.d/song.lrc");
  EXPECT_EQ(LyricsPath("/music/.hidden"), "/music/.hidden.lrc");
  EXPECT_EQ(LyricsPath("song.mp3"), "song.lrc");
}

// ---- Values ------------------------------------------------------------------------------------

struct RowCase {
  const char* row;
  const char* songName;
  const char* authorName;
  const char* title;
  const char* artist;
};

TEST(TagsFromRow, PlayInfoFieldsWinAndTheRowNameFillsTheGaps) {
  // A row is split at its first " - " into artist and title, so "아이유 - 좋은 날 - Live" keeps " -
  // Live" in the title. A row without a spaced dash, such as "A-B", becomes the title alone.
  // Blanks around the parts are trimmed, and fields of blanks count as empty.
  const RowCase cases[] = {
      {"周杰伦 - 晴天", "", "", "晴天", "周杰伦"},
      {"周杰伦 - 晴天", "晴天 (Live)", "", "晴天 (Live)", "周杰伦"},
      {"周杰伦 - 晴天", "", "Jay Chou", "晴天", "Jay Chou"},
      {"周杰伦 - 晴天", "Sunny Day", "Jay Chou", "Sunny Day", "Jay Chou"},
      {"아이유 - 좋은 날 - Live", "", "", "좋은 날 - Live", "아이유"},
      {"晴天", "", "", "晴天", ""},
      {"A-B", "", "", "A-B", ""},
      {"  周杰伦  -  晴天  ", "", "", "晴天", "周杰伦"},
      {"", "  ", " ", "", ""},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.row);
    const SongTags tags = TagsFromRow(Utf8ToAnsi(c.row), Utf8ToAnsi(c.songName),
                                      Utf8ToAnsi(c.authorName), Utf8ToAnsi("叶惠美"));
    EXPECT_EQ(AnsiToUtf8(tags.title), c.title);
    EXPECT_EQ(AnsiToUtf8(tags.artist), c.artist);
    EXPECT_EQ(AnsiToUtf8(tags.album), "叶惠美");
  }
}

TEST(CoverUrl, ReplacesEverySizeMarker) {
  // Without a size argument the marker becomes 480; every occurrence is replaced, and a misspelled
  // marker is left as it is.
  EXPECT_EQ(CoverUrl("http://img.example/stdmusic/{size}/20200101/a.jpg"),
            "http://img.example/stdmusic/480/20200101/a.jpg");
  EXPECT_EQ(CoverUrl("http://img.example/{size}/a_{size}.jpg", 150),
            "http://img.example/150/a_150.jpg");
  EXPECT_EQ(CoverUrl("http://img.example/a.jpg"), "http://img.example/a.jpg");
  EXPECT_EQ(CoverUrl("http://img.example/{siz}/a.jpg"), "http://img.example/{siz}/a.jpg");
  EXPECT_EQ(CoverUrl(""), "");
}

TEST(IsImage, KnowsJpegAndPngByTheirMagicBytes) {
  EXPECT_TRUE(IsImage(Jpeg(3)));
  EXPECT_TRUE(IsImage(Png(8)));
  // The whole signature is required: two JPEG bytes or seven PNG bytes are not enough.
  EXPECT_FALSE(IsImage(Bytes{0xFF, 0xD8}));
  EXPECT_FALSE(IsImage(Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}));
  EXPECT_FALSE(IsImage(ToBytes("<html>")));
  EXPECT_FALSE(IsImage(Bytes{}));
}

}  // namespace
}  // namespace gedan
