#pragma once

// ID3v2 tags for a downloaded song (v2.4 with UTF-8 text, or v2.3 with UTF-16 text for players
// that know no v2.4), and the lyrics file beside it.
//
//   SongTags tags = TagsFromRow(rowName, info.songName, info.authorName, info.albumName);
//   tags.lyrics = info.lyrics;
//   tags.hash = hash;
//   tags.cover = coverBytes;                   // fetched from CoverUrl(img); anything goes
//   TagResult r = WriteSongTags(AnsiToUtf8(path + ".part"), tags);
//   if (r.outcome == TagOutcome::kFailed) ...  // the song failed: the file may be incomplete
//
// Only an MPEG audio stream is tagged: a body that is anything else (an error page, a stream of
// another format) is left exactly as it came. Tagging never touches the audio: the file without
// its leading ID3v2 tag is, byte for byte, the file without the tags it had before. Everything
// after the audio (an ID3v1 or APE tag, an appended ID3v2 tag) stays as it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/value.h"

namespace gedan {

// ID3v2.4 is the current version; Windows Explorer, many car stereos and older players read only
// v2.3, which has no UTF-8.
enum class Id3Version { kV24, kV23 };

// What the tag says about a song. Texts are internal text; an empty one writes no frame.
struct SongTags {
  Text title;
  Text artist;
  Text album;
  Text lyrics;         // LRC text as the service gives it, written as unsynchronised lyrics
  Text hash;           // the service's song hash, kept in a user text frame "gedan:hash"
  int track = 0;       // written when above 0, as "track/trackCount" when trackCount is too
  int trackCount = 0;  // the number of songs in the playlist
  Bytes cover;         // JPEG or PNG bytes; anything else, or more than kMaxCoverBytes, is left out
  Id3Version version = Id3Version::kV24;  // the tag's version, and so its text encoding
};

// What WriteSongTags appends to a file's name for the tagged copy it may write beside it (the
// X's become a unique text).
inline constexpr std::string_view kTagTemporarySuffix = ".tag-XXXXXX";

// Covers above this size are left out of the tag.
inline constexpr std::size_t kMaxCoverBytes = 2 * 1024 * 1024;

// The tags of a song row. The play-info fields win when present; a missing title or artist comes
// from the row's name, split at its first " - " into artist and title (a name without " - " is
// the title). Surrounding spaces are dropped.
SongTags TagsFromRow(TextView rowName, TextView songName = {}, TextView authorName = {},
                     TextView albumName = {});

// The cover address of a play-info `img` text: every "{size}" replaced by the size.
Text CoverUrl(TextView img, int size = 480);

// True for JPEG (FF D8 FF) and PNG (89 50 4E 47 0D 0A 1A 0A) bytes.
bool IsImage(const Bytes& bytes);

// True when the file, after any ID3v2 tags at its start, begins with three consecutive valid MPEG
// audio frame headers of one stream. False for anything else, an unreadable file included.
bool IsMpegAudio(const std::string& utf8Path);
bool IsMpegAudioAt(int fd);

enum class TagOutcome {
  kTagged,   // the file carries the new tag
  kNotMpeg,  // the file is no MPEG audio stream and was not touched
  kFailed,   // the file could not be read or written (see detail): fail the song
};

struct TagResult {
  TagOutcome outcome = TagOutcome::kFailed;
  bool cover = false;  // a front cover went into the tag
  Text detail;         // a short English reason for logs when kFailed ("write: No space left...")
};

// Writes an ID3v2 tag to the front of the file, replacing the ID3v2 tags it starts with. Call it
// once no one writes the file any more. The audio is never read or rewritten when it can be
// helped: a new tag that fits into the space of the old ones is written over them; else, where the
// file system can (ext4, XFS), whole blocks are inserted in front of the audio and allocated
// before the tag is written; else the tagged file is written beside it and takes its name only
// when complete. A full disk therefore leaves the file as it was.
TagResult WriteSongTags(const std::string& utf8Path, const SongTags& tags);
// The same on a file held open for reading and writing (and locked) by its writer: the path only
// names where a tagged copy takes the file's place, when one is needed; `fd` then holds the copy,
// locked, and the old descriptor is closed.
TagResult WriteSongTagsAt(int& fd, const std::string& utf8Path, const SongTags& tags);

// "name.lrc" for "name.mp3" (the last extension replaced; appended when there is none).
std::string LyricsPath(const std::string& utf8SongPath);

// Writes the lyrics as UTF-8 to the file, ending in a line break, through "<path>.part" so that
// the name never holds a partial file. False when the lyrics are empty (nothing is written), the
// file is there already (it is left alone), or the file cannot be written. Nothing is written
// through a link.
bool WriteLyricsFile(const std::string& utf8Path, TextView lyrics);

// The length of the MPEG audio in the file in milliseconds, as its frame headers tell it; -1 when
// the file is no MPEG audio or cannot be read.
std::int64_t AudioLengthMs(const std::string& utf8Path);

// The song hash that WriteSongTags wrote into the file (TXXX "gedan:hash"); nullopt when the
// file has no such frame or cannot be read.
std::optional<std::string> ReadTaggedHash(const std::string& utf8Path);

// The artist and title the file's ID3v2 tag names (internal texts); nullopt when it has no tag
// or names neither.
struct TaggedNames {
  Text artist;
  Text title;
};
std::optional<TaggedNames> ReadTaggedNames(const std::string& utf8Path);

}  // namespace gedan
