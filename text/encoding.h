#pragma once

// Conversions between the internal code page (GB18030) and Unicode, and the conversions at the
// system's boundaries: UTF-8 for file names, the terminal and the script engine, UTF-16 for Qt and
// the regex engine, any named charset for web pages. The internal code page goes by gedan's own
// table (text/gb18030_codec.h), which gives every Unicode scalar value a code: UTF-8 or UTF-16 to
// internal text and back returns every character unchanged. Other charsets go through iconv.
// Bytes that are not valid in the source encoding become U+FFFD (or its GB18030 form), with two
// exceptions. The byte 0x80 in internal text: code page 936 has the euro sign there, so it reads
// as U+20AC (which converts back to its GB18030 code A2 E3). And Utf8ToAnsi keeps a byte that is
// not valid UTF-8 under a code of its own (text/gb18030_codec.h), which AnsiToUtf8 gives back as
// that byte: a file name or an argument that is not UTF-8 reaches the file system as it was
// given. Every other view of such a byte (UTF-16, a page's charset) is U+FFFD.
//
// "Ansi" in a name stands for the internal code page, the one the system's texts are in; "Unicode"
// for UTF-16LE bytes as the text operations hand them around (with a terminator), and
// "Utf16String" for a std::u16string at a boundary (Qt, the regex engine).
//
//   Bytes wide = AnsiToUnicode("A");              // 41 00 00 00
//   Text t = UnicodeToAnsi(wide);                 // "A"
//   std::string file = AnsiToUtf8(name);          // for open(), mkdir(), std::cout
//   std::u16string shown = AnsiToUtf16String(t);  // for QString::fromStdU16String

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/value.h"

namespace gedan {

// UTF-16LE bytes of the text followed by the two-byte terminator, unless dropTerminator is set.
// The empty text gives empty bytes, with no terminator.
Bytes AnsiToUnicode(TextView text, bool dropTerminator = false);
// UTF-16LE bytes up to the first zero unit (an odd last byte is ignored), as internal text.
Text UnicodeToAnsi(const Bytes& utf16le);
// UTF-8 bytes as internal text, up to the first zero byte; a byte-order mark at the start is
// dropped.
Text Utf8ToAnsi(const Bytes& utf8);
Text Utf8ToAnsi(std::string_view utf8);

// Boundary conversions.
std::string AnsiToUtf8(TextView text);
// AnsiToUtf8 for readers that take well-formed UTF-8 only (the script engine): a byte kept from
// broken UTF-8 (see Utf8ToAnsi) becomes U+FFFD, as the window shows it, not the byte itself.
std::string AnsiToWellFormedUtf8(TextView text);
std::u16string AnsiToUtf16String(TextView text);
// AnsiToUtf16String that also tells where each unit came from: (*unitOffsets)[i] is the byte offset
// in `text` of the character that gave unit i, and one more entry, text.size(), stands for the end.
// Every byte that is not valid text gives a unit of its own (a four-byte sequence that stands for
// no character gives one unit), so any unit boundary leads back to a byte boundary of the text.
std::u16string AnsiToUtf16StringMapped(TextView text, std::vector<std::size_t>* unitOffsets);
Text Utf16StringToAnsi(std::u16string_view utf16);

// The bytes decoded as `charset` (an IANA or iconv name such as "utf-8", "big5", "iso-8859-1") and
// converted to internal text, up to the first zero byte, without a byte-order mark at the start.
// nullopt when the charset is unknown.
std::optional<Text> DecodeCharset(const Bytes& bytes, std::string_view charset);

}  // namespace gedan
