#pragma once

// Which file each song of a run is written to, so that no two songs ever share one: songs whose
// file names come out equal (two songs called "Dup", "a/b" next to "a:b", two long names equal
// once shortened, two URLs ending in "song.mp3") get "Dup.mp3", "Dup (2).mp3", "Dup (3).mp3", ...
// in list order. The names depend on the list alone, never on which song a worker happens to
// reach first, so a run gives the same files whatever its number of workers.
//
//   TargetClaims claims;
//   Text first = claims.Claim("dir/Dup.mp3");    // "dir/Dup.mp3"
//   Text second = claims.Claim("dir/Dup.mp3");   // "dir/Dup (2).mp3"
//   Text third = claims.ClaimNext(second);       // "dir/Dup (3).mp3", when "Dup (2).mp3" turns
//                                                // out to hold another song
//
// Paths are internal text, compared with letter case ignored ("Love" and
// "LOVE" are one name): the folder may be on a file system that folds case (FAT, exFAT, NTFS, a
// case-insensitive folder), where they are one file. Safe from any thread.

#include <map>
#include <mutex>
#include <string>

#include "text/value.h"

namespace gedan {

// Where the n-th song of a run that is named as `path` goes: `path` itself for the first, else
// `path` with " (n)" before the extension of its file name (appended when it has none). The name
// is shortened at a character boundary so that the number, the extension and the engine's own
// suffixes fit the file system's limit.
Text SameNameSongPath(TextView path, int n);

// The form in which claims compare paths: the internal text with each letter that has a simple
// case partner (Latin, Greek, Cyrillic, full-width Latin) in lower case. Bytes kept from a name
// that is not UTF-8 stay as they are, and no byte inside a multi-byte character is ever changed on
// its own.
std::string ClaimKey(TextView path);

class TargetClaims {
 public:
  // `path` when no song of the run has it yet, else its first free numbered form; now claimed.
  Text Claim(TextView path);
  // For a claimed path whose file belongs to another song: the next free numbered form of the
  // path it was claimed for, now claimed (the given one stays claimed).
  Text ClaimNext(TextView claimedPath);

 private:
  Text ClaimFrom(const Text& base, int number);

  std::mutex mutex_;
  // ClaimKey of a path -> the path it was claimed for, and its number (1: the path itself)
  std::map<std::string, std::pair<Text, int>> claimed_;
};

}  // namespace gedan
