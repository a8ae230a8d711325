#include "download/song_tags.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <attachedpictureframe.h>
#include <fcntl.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <linux/falloc.h>
#include <mpegfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <textidentificationframe.h>
#include <unistd.h>
#include <unsynchronizedlyricsframe.h>

#include "engine/download_engine.h"
#include "text/encoding.h"
#include "text/errno_words.h"

namespace gedan {
namespace {

// ---- Files -------------------------------------------------------------------------------------

// A file descriptor closed on every path out.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and says whether the close succeeded (some file systems report a full disk here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads exactly n bytes at the offset; false at the end of the file or on an error.
bool ReadAt(int fd, void* buffer, std::size_t n, std::int64_t offset) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = EIO;  // the file ended early: it changed under us
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool WriteAt(int fd, const void* buffer, std::size_t n, std::int64_t offset) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, p, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

// Copies `length` bytes from `from` at `offset` to the end of `to` (written from `toOffset`).
// The kernel copies where it can; a plain read and write loop covers the rest.
bool CopyRange(int from, std::int64_t offset, int to, std::int64_t toOffset, std::int64_t length) {
  loff_t in = offset;
  loff_t out = toOffset;
  while (length > 0) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                  errno == EPERM))
      break;
    if (n < 0) return false;
    if (n == 0) {  // the source ended early: it changed under us
      errno = EIO;
      return false;
    }
    length -= n;
  }
  std::array<unsigned char, 256 * 1024> buffer;
  while (length > 0) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.size())));
    if (!ReadAt(from, buffer.data(), n, in)) return false;
    if (!WriteAt(to, buffer.data(), n, out)) return false;
    in += static_cast<loff_t>(n);
    out += static_cast<loff_t>(n);
    length -= static_cast<std::int64_t>(n);
  }
  return true;
}

Text Reason(const char* step) {
  return Text(step) + ": " + ErrnoWords(errno);
}

// ---- MPEG audio --------------------------------------------------------------------------------

constexpr int kFramesToCheck = 3;
constexpr int kMaxLeadingTags = 16;

std::uint32_t SyncSafe(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 21) | (std::uint32_t{p[1]} << 14) | (std::uint32_t{p[2]} << 7) |
         std::uint32_t{p[3]};
}

// The size of the ID3v2 tag that starts with these 10 bytes (header, body and footer), or 0 when
// they are no ID3v2 header.
std::int64_t Id3v2TagSize(const unsigned char* h) {
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
  if (h[3] == 0xFF || h[4] == 0xFF) return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  const bool footer = (h[5] & 0x10) != 0;
  return 10 + std::int64_t{SyncSafe(h + 6)} + (footer ? 10 : 0);
}

// Where the audio starts: past every ID3v2 tag at the front of the file.
std::optional<std::int64_t> AudioStart(int fd, std::int64_t fileSize) {
  std::int64_t offset = 0;
  for (int i = 0; i < kMaxLeadingTags; ++i) {
    unsigned char header[10];
    if (offset + 10 > fileSize || !ReadAt(fd, header, sizeof header, offset)) return offset;
    const std::int64_t size = Id3v2TagSize(header);
    if (size == 0) return offset;
    offset += size;
    if (offset > fileSize) return std::nullopt;
  }
  return std::nullopt;
}

struct FrameHeader {
  int version;     // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer;       // 3 Layer I, 2 Layer II, 1 Layer III
  int sampleRate;  // index
  int length;      // bytes, header included
};

std::optional<FrameHeader> ParseFrameHeader(const unsigned char* p) {
  const std::uint32_t h = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                          (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  if ((h >> 21) != 0x7FF) return std::nullopt;
  const int version = static_cast<int>((h >> 19) & 3);
  const int layer = static_cast<int>((h >> 17) & 3);
  const int bitrateIndex = static_cast<int>((h >> 12) & 15);
  const int rateIndex = static_cast<int>((h >> 10) & 3);
  const int padding = static_cast<int>((h >> 9) & 1);
  const int emphasis = static_cast<int>(h & 3);
  // Free-format streams are left out: their frame length is not in the header.
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
      emphasis == 2)
    return std::nullopt;

  static constexpr int kBitrates[2][3][15] = {
      // MPEG-1: Layer III, II, I
      {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
      // MPEG-2 and 2.5: Layer III, II, I
      {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}};
  static constexpr int kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

  const bool mpeg1 = version == 3;
  const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
  const int rate = kRates[version][rateIndex];
  int length;
  if (layer == 3)
    length = (12 * bitrate / rate + padding) * 4;
  else if (layer == 1 && !mpeg1)
    length = 72 * bitrate / rate + padding;
  else
    length = 144 * bitrate / rate + padding;
  return FrameHeader{version, layer, rateIndex, length};
}

bool StartsWithMpegFrames(int fd, std::int64_t offset) {
  std::optional<FrameHeader> first;
  for (int i = 0; i < kFramesToCheck; ++i) {
    unsigned char bytes[4];
    if (!ReadAt(fd, bytes, sizeof bytes, offset)) return false;
    const std::optional<FrameHeader> frame = ParseFrameHeader(bytes);
    if (!frame) return false;
    if (first && (frame->version != first->version || frame->layer != first->layer ||
                  frame->sampleRate != first->sampleRate))
      return false;
    if (!first) first = frame;
    offset += frame->length;
  }
  return true;
}

// ---- The tag -----------------------------------------------------------------------------------

TagLib::String Unicode(TextView text) {
  return TagLib::String(AnsiToUtf8(text), TagLib::String::UTF8);
}

// A frame rendered for the tag's version: ID3v2.3 counts frame sizes in plain bytes where v2.4
// counts them in 7-bit groups, and TagLib keeps the frame's version out of its public interface.
template <typename Frame>
class VersionedFrame : public Frame {
 public:
  template <typename... Args>
  explicit VersionedFrame(Id3Version version, Args&&... args) : Frame(std::forward<Args>(args)...) {
    this->header()->setVersion(version == Id3Version::kV23 ? 3 : 4);
  }
};

// ID3v2.3 knows no UTF-8; its Unicode text is UTF-16 with a byte-order mark.
TagLib::String::Type TextEncoding(Id3Version version) {
  return version == Id3Version::kV23 ? TagLib::String::UTF16 : TagLib::String::UTF8;
}

void AddText(TagLib::ByteVector& frames, Id3Version version, const char* id, TextView text) {
  if (text.empty()) return;
  VersionedFrame<TagLib::ID3v2::TextIdentificationFrame> frame(version, TagLib::ByteVector(id, 4),
                                                               TextEncoding(version));
  frame.setText(Unicode(text));
  frames.append(frame.render());
}

// "7", or "7/12" when the number of songs is known.
Text TrackText(const SongTags& tags) {
  Text text = std::to_string(tags.track);
  if (tags.trackCount > 0) {
    text += '/';
    text += std::to_string(tags.trackCount);
  }
  return text;
}

// The frames of the tag, rendered for its version.
TagLib::ByteVector RenderFrames(const SongTags& tags, bool& cover) {
  const Id3Version version = tags.version;
  const TagLib::String::Type encoding = TextEncoding(version);
  TagLib::ByteVector frames;
  AddText(frames, version, "TIT2", tags.title);
  AddText(frames, version, "TPE1", tags.artist);
  AddText(frames, version, "TALB", tags.album);
  if (tags.track > 0) AddText(frames, version, "TRCK", TrackText(tags));

  cover = IsImage(tags.cover) && tags.cover.size() <= kMaxCoverBytes;
  if (cover) {
    VersionedFrame<TagLib::ID3v2::AttachedPictureFrame> picture(version);
    picture.setTextEncoding(encoding);
    picture.setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture.setMimeType(tags.cover[0] == 0xFF ? "image/jpeg" : "image/png");
    picture.setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(tags.cover.data()),
                                          static_cast<unsigned int>(tags.cover.size())));
    frames.append(picture.render());
  }
  if (!tags.lyrics.empty()) {
    VersionedFrame<TagLib::ID3v2::UnsynchronizedLyricsFrame> lyrics(version, encoding);
    lyrics.setLanguage("XXX");  // unknown language, as ID3v2.4 asks
    lyrics.setText(Unicode(tags.lyrics));
    frames.append(lyrics.render());
  }
  if (!tags.hash.empty()) {
    VersionedFrame<TagLib::ID3v2::UserTextIdentificationFrame> hash(version, encoding);
    hash.setDescription("gedan:hash");
    hash.setText(Unicode(tags.hash));
    frames.append(hash.render());
  }
  return frames;
}

TagLib::ByteVector RenderTag(const TagLib::ByteVector& frames, std::size_t padding,
                             Id3Version version) {
  TagLib::ID3v2::Header header;
  header.setMajorVersion(version == Id3Version::kV23 ? 3 : 4);
  header.setTagSize(static_cast<unsigned int>(frames.size() + padding));
  TagLib::ByteVector tag = header.render();
  tag.append(frames);
  tag.resize(static_cast<unsigned int>(tag.size() + padding), '\0');
  return tag;
}

// Room left after a fresh tag, so that a later tag of about the same size is written in place.
constexpr std::size_t kFreshPadding = 1024;
// In-place writing is given up when it would leave more padding than this.
constexpr std::int64_t kMaxPadding = 256 * 1024;

TagResult Failed(const char* step) {
  TagResult result;
  result.outcome = TagOutcome::kFailed;
  result.detail = Reason(step);
  return result;
}

}  // namespace

SongTags TagsFromRow(TextView rowName, TextView songName, TextView authorName, TextView albumName) {
  auto trim = [](TextView text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == TextView::npos) return Text();
    const auto last = text.find_last_not_of(" \t");
    return Text(text.substr(first, last - first + 1));
  };
  // " - " cannot be part of a GB18030 character: trailing bytes start at 0x30.
  TextView rowArtist;
  TextView rowTitle = rowName;
  if (const auto dash = rowName.find(" - "); dash != TextView::npos) {
    rowArtist = rowName.substr(0, dash);
    rowTitle = rowName.substr(dash + 3);
  }
  SongTags tags;
  tags.title = trim(songName);
  if (tags.title.empty()) tags.title = trim(rowTitle);
  tags.artist = trim(authorName);
  if (tags.artist.empty()) tags.artist = trim(rowArtist);
  tags.album = trim(albumName);
  return tags;
}

Text CoverUrl(TextView img, int size) {
  static constexpr TextView kMarker = "{size}";
  const Text value = std::to_string(size);
  Text url;
  std::size_t from = 0;
  for (auto at = img.find(kMarker); at != TextView::npos; at = img.find(kMarker, from)) {
    url.append(img.substr(from, at - from));
    url.append(value);
    from = at + kMarker.size();
  }
  url.append(img.substr(from));
  return url;
}

bool IsImage(const Bytes& bytes) {
  static constexpr unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto startsWith = [&](const unsigned char* magic, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
  };
  return startsWith(kJpeg, sizeof kJpeg) || startsWith(kPng, sizeof kPng);
}

bool IsMpegAudioAt(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::optional<std::int64_t> start = AudioStart(fd, info.st_size);
  return start && StartsWithMpegFrames(fd, *start);
}

bool IsMpegAudio(const std::string& utf8Path) {
  FileHandle file(::open(utf8Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return IsMpegAudioAt(file.get());
}

TagResult WriteSongTags(const std::string& utf8Path, const SongTags& tags) {
  int fd = ::open(utf8Path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Failed("open");
  // Held as a writer's is: a copy takes the name only with its own lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return Failed("lock");
  }
  TagResult result = WriteSongTagsAt(fd, utf8Path, tags);
  const int error = errno;
  if (::close(fd) != 0 && result.outcome != TagOutcome::kFailed) return Failed("close");
  errno = error;
  return result;
}

TagResult WriteSongTagsAt(int& fd, const std::string& utf8Path, const SongTags& tags) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Failed("stat");
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    // A file with other names would change under those too.
    errno = EINVAL;
    return Failed(S_ISREG(info.st_mode) ? "the file has other names" : "not a regular file");
  }
  const std::optional<std::int64_t> start = AudioStart(fd, info.st_size);
  if (!start || !StartsWithMpegFrames(fd, *start)) {
    TagResult result;
    result.outcome = TagOutcome::kNotMpeg;
    return result;
  }

  TagResult result;
  result.outcome = TagOutcome::kTagged;
  const TagLib::ByteVector frames = RenderFrames(tags, result.cover);
  const std::int64_t needed = 10 + static_cast<std::int64_t>(frames.size());

  // The old tags leave room enough: overwrite them, padding the rest, and the audio stays put.
  if (needed <= *start && *start - needed <= kMaxPadding) {
    const TagLib::ByteVector tag =
        RenderTag(frames, static_cast<std::size_t>(*start - needed), tags.version);
    if (!WriteAt(fd, tag.data(), tag.size(), 0)) return Failed("write");
    return result;
  }

  // Otherwise the file system may insert whole blocks in front of the audio, which moves no
  // data: the new tag then covers the old tags and the blocks. The blocks are allocated before
  // anything is written, and taken out again if that fails, so a full disk changes nothing.
  const std::int64_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
  const std::int64_t grow =
      (needed + static_cast<std::int64_t>(kFreshPadding) - *start + block - 1) / block * block;
  if (grow > 0 && ::fallocate(fd, FALLOC_FL_INSERT_RANGE, 0, grow) == 0) {
    if (::fallocate(fd, 0, 0, grow) != 0) {
      TagResult failed = Failed("allocate");
      ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, grow);
      return failed;
    }
    const TagLib::ByteVector tag =
        RenderTag(frames, static_cast<std::size_t>(grow + *start - needed), tags.version);
    if (!WriteAt(fd, tag.data(), tag.size(), 0)) {
      // The blocks come out again (a size limit refuses writes the allocation passed): the file
      // stays as it came, so that its bytes can be trusted by a later run.
      TagResult failed = Failed("write");
      ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, grow);
      return failed;
    }
    return result;
  }
  if (grow > 0 && (errno == ENOSPC || errno == EFBIG || errno == EIO)) return Failed("allocate");

  // Or the tagged file is made beside it, made exclusively and locked before it takes the name,
  // so that the name never stands for a file another writer could open unlocked.
  std::string temporary = utf8Path + std::string(kTagTemporarySuffix);
  FileHandle out(::mkostemp(temporary.data(), O_NOFOLLOW | O_CLOEXEC));
  if (out.get() < 0) return Failed("create");
  auto fail = [&](const char* step) {
    TagResult failed = Failed(step);
    out.Close();
    ::unlink(temporary.c_str());
    return failed;
  };
  if (::flock(out.get(), LOCK_EX | LOCK_NB) != 0) return fail("lock");
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return fail("chmod");
  const TagLib::ByteVector tag = RenderTag(frames, kFreshPadding, tags.version);
  if (!WriteAt(out.get(), tag.data(), tag.size(), 0)) return fail("write");
  if (!CopyRange(fd, *start, out.get(), tag.size(), info.st_size - *start)) return fail("write");
  if (::rename(temporary.c_str(), utf8Path.c_str()) != 0) return fail("rename");
  ::close(fd);
  fd = out.Release();
  return result;
}

// The tagged copy is named from the ".part" name, in the room a song's name leaves for it.
static_assert(kTagTemporarySuffix.size() <= kHookSuffixRoom);

std::string LyricsPath(const std::string& utf8SongPath) {
  const auto slash = utf8SongPath.rfind('/');
  const auto dot = utf8SongPath.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? utf8SongPath.substr(0, dot) : utf8SongPath) + ".lrc";
}

bool WriteLyricsFile(const std::string& utf8Path, TextView lyrics) {
  if (lyrics.empty()) return false;
  // A lyrics file that is there already is the user's (or an earlier run's): it stays.
  struct stat info {};
  if (::lstat(utf8Path.c_str(), &info) == 0 || errno != ENOENT) return false;
  std::string text = AnsiToUtf8(lyrics);
  // A text file's last line ends with a line break too; some players drop a last line without.
  if (text.back() != '\n') text += '\n';
  const std::string partial = utf8Path + ".part";
  // What an interrupted run left under the temporary name goes; a link there is removed, never
  // followed.
  if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return false;
  FileHandle out(
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return false;
  if (!WriteAt(out.get(), text.data(), text.size(), 0) || !out.Close() ||
      ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, utf8Path.c_str(), RENAME_NOREPLACE) != 0) {
    out.Close();
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

std::int64_t AudioLengthMs(const std::string& utf8Path) {
  if (!IsMpegAudio(utf8Path)) return -1;
  TagLib::MPEG::File file(utf8Path.c_str(), true, TagLib::AudioProperties::Average);
  const TagLib::AudioProperties* properties = file.isValid() ? file.audioProperties() : nullptr;
  if (properties == nullptr || properties->lengthInMilliseconds() <= 0) return -1;
  return properties->lengthInMilliseconds();
}

std::optional<std::string> ReadTaggedHash(const std::string& utf8Path) {
  TagLib::MPEG::File file(utf8Path.c_str(), false);
  if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "gedan:hash");
  if (frame == nullptr || frame->fieldList().size() < 2) return std::nullopt;
  return frame->fieldList()[1].to8Bit(true);
}

std::optional<TaggedNames> ReadTaggedNames(const std::string& utf8Path) {
  TagLib::MPEG::File file(utf8Path.c_str(), false);
  if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  TaggedNames names{Utf8ToAnsi(tag->artist().to8Bit(true)), Utf8ToAnsi(tag->title().to8Bit(true))};
  if (names.artist.empty() && names.title.empty()) return std::nullopt;
  return names;
}

}  // namespace gedan
