#pragma once

// Song file names made from a template the user writes, as the terminal's `download -o` takes it:
//
//   auto names = NameTemplate::Parse("{playlist}/{index:03} {title}", &problem);
//   SongPlace place = names->Expand({.name = "周杰伦 - 晴天", .playlist = "夏日", .index = 7});
//   // place.folder "夏日", place.name "007 晴天"  (internal text; ".mp3" is the caller's)
//
// Fields: {name} the song's name as the service gives it; {artist} and {title} that name split at
// its first " - ", as the tags split it (no " - ": the artist is empty and the title the whole
// name); {index} the song's place in its playlist from 1, {index:03} zero-padded to 3 digits;
// {playlist} the playlist's name; {hash} the service's hash. "{{" and "}}" are braces.
//
// A field's value is cleaned as a song's name is (SanitizeFileName), so that no value makes a
// folder or climbs out of one; only a "/" of the template itself does. A folder that comes out
// empty, "." or ".." is named "_" instead, and one longer than a file name may be is cut.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/song_table.h"
#include "text/value.h"

namespace gedan {

// Where a song goes inside its playlist's folder: a sub-folder ("a/b", empty for none) and its
// file name without the extension, both internal text and cleaned.
struct SongPlace {
  Text folder;
  Text name;
};

// What a template may name of a song (internal text).
struct SongNameFields {
  Text name;
  Text hash;
  Text playlist;
  int index = 0;  // from 1
};

// The fields of a row of a song table: its index column counts from 0, the template's from 1.
SongNameFields SongNameFieldsOfRow(const SongTable& table, int row, TextView playlist);

// Why a template was refused; `what` names the part at fault (UTF-8).
struct NameTemplateProblem {
  enum Kind {
    kNone,
    kEmpty,          // no template, or a folder part of it empty ("a//b", "a/")
    kUnknownField,   // {foo}, or a format other fields do not take ({name:03})
    kUnclosedField,  // "{title"
    kBadWidth,       // {index:x}: a width is one or two digits
    kAbsolute,       // "/music/{name}": the template names a place inside the folder
    kParentFolder,   // a part ".." or "." would leave or repeat the folder
  };
  Kind kind = kNone;
  std::string what;
};

class NameTemplate {
 public:
  // Reads a template written in UTF-8; none, and why, when it is not one.
  static std::optional<NameTemplate> Parse(const std::string& utf8Template,
                                           NameTemplateProblem* problem);

  SongPlace Expand(const SongNameFields& fields) const;

 private:
  enum class Field { kText, kName, kArtist, kTitle, kIndex, kPlaylist, kHash };
  struct Piece {
    Field field = Field::kText;
    Text text;      // of kText, cleaned
    int width = 0;  // of kIndex: the digits it is padded to
  };
  using Part = std::vector<Piece>;  // a folder, or the file name

  static Text ExpandPart(const Part& part, const SongNameFields& fields);

  std::vector<Part> parts_;
};

}  // namespace gedan
