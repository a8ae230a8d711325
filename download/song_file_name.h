#pragma once

// Naming a song's file: the nine characters no file name may hold are replaced, the directory the
// user typed is joined with the name and ".mp3", and for the external helper program the whole
// path is percent-encoded so that it survives any command line.
//
//   SanitizeFileName("a/b:c")                       -> "a_b_c"
//   SongFilePath("/music", "x y")                   -> "/music/x y.mp3"
//   PercentEncode("d:\\m\\a \xB8\xE8.mp3")          -> "d:\\m\\a%20%B8%E8.mp3"

#include <cstddef>

#include "text/value.h"

namespace gedan {

// Every slash, backslash, question mark, asterisk, colon, double quote, less-than, greater-than
// and vertical bar, in that order, then every control character (0x00 to 0x1F and 0x7F), replaced
// by `replacement`; double-byte characters whose second byte has one of those codes stay whole.
Text SanitizeFileName(TextView name, TextView replacement = "_");

// Bytes 0x21 ("!") to 0x7A ("z") stay; every other byte becomes "%" and two upper-case hex digits.
Text PercentEncode(TextView text);

// The longest file name, in bytes of UTF-8, that the file system takes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `directory` + "/" (unless it is empty or ends with "/") + name + ".mp3". A name whose file name
// would not fit the file system, together with `reservedSuffixBytes` that a writer appends to it,
// is shortened at a character boundary; ".mp3" always stays.
Text SongFilePath(TextView directory, TextView sanitizedName, std::size_t reservedSuffixBytes = 0);

}  // namespace gedan
