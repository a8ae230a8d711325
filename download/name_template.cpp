/*
 * Turns a user's file-name template into parts split at each "/" of the template, each part a list
 * of pieces (literal text already cleaned, or a field with an optional index width), and expands
 * it for one song into a sub-folder path and a file name. Parse walks the template byte by byte,
 * gathering literal bytes until a field or a "/" ends them, and refuses with a NameTemplateProblem
 * at the first fault. Expand runs ExpandPart on every part in order: the parts before the last
 * join with "/" into the folder, each cut by FitFolderName, and the last becomes the name.
 * SongNameFieldsOfRow supplies the values from a song-table row.
 */
#include "download/name_template.h"

#include <charconv>
#include <string_view>

#include "download/song_file_name.h"
#include "text/encoding.h"

namespace gedan {
namespace {

NameTemplateProblem Problem(NameTemplateProblem::Kind kind, std::string_view what) {
  return {kind, std::string(what)};
}

// A folder's name cut to what a file system takes, at a character boundary.
Text FitFolderName(const Text& name) {
  std::string utf8 = AnsiToUtf8(name);
  // A name that already fits comes back as it was, without a round trip through UTF-8.
  if (utf8.size() <= kMaxFileNameBytes) return name;
  std::size_t end = kMaxFileNameBytes;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  utf8.resize(end);
  return Utf8ToAnsi(utf8);
}

// The artist and title of a song's name as the tags read them (see TagsFromRow).
std::pair<Text, Text> ArtistAndTitle(TextView name) {
  // " - " cannot be part of a GB18030 character: trailing bytes start at 0x30.
  const auto dash = name.find(" - ");
  if (dash == TextView::npos) return {Text(), Text(name)};
  // Splits at the first " - ", so "A - B - C" gives artist "A" and title "B - C".
  return {Text(name.substr(0, dash)), Text(name.substr(dash + 3))};
}

// Strips spaces and tabs from both ends; text that is all blanks gives the empty text.
Text Trimmed(TextView text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == TextView::npos) return {};
  return Text(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

SongNameFields SongNameFieldsOfRow(const SongTable& table, int row, TextView playlist) {
  SongNameFields fields;
  fields.name = table.GetItemText(row, kColumnName);
  fields.hash = table.GetItemText(row, kColumnHash);
  fields.playlist = Text(playlist);
  const Text index = table.GetItemText(row, kColumnIndex);
  int number = 0;
  // from_chars leaves `number` at 0 when the column is empty or not a number, so such a row gets
  // index 1; a column of "6" gives 7.
  std::from_chars(index.data(), index.data() + index.size(), number);
  fields.index = number + 1;
  return fields;
}

std::optional<NameTemplate> NameTemplate::Parse(const std::string& utf8Template,
                                                NameTemplateProblem* problem) {
  // Records the problem only when the caller asked for it, and returns nullopt so every refusal
  // can be returned from Parse directly.
  const auto refuse = [problem](NameTemplateProblem::Kind kind, std::string_view what) {
    if (problem != nullptr) *problem = Problem(kind, what);
    return std::nullopt;
  };
  if (utf8Template.empty()) return refuse(NameTemplateProblem::kEmpty, utf8Template);
  if (utf8Template.front() == '/') return refuse(NameTemplateProblem::kAbsolute, utf8Template);

  NameTemplate parsed;
  Part part;
  std::string literal;  // UTF-8, not yet cleaned
  // Literal text is cleaned once here, at parse time, so ExpandPart only appends it.
  const auto endLiteral = [&part, &literal] {
    if (literal.empty()) return;
    part.push_back({Field::kText, SanitizeFileName(Utf8ToAnsi(literal)), 0});
    literal.clear();
  };
  // A part that is nothing but a literal "." or ".." would name the folder itself or its parent.
  std::string partText;
  // False when the part has no pieces, which Parse reports as kEmpty: "a//b" and "a/" both reach
  // this with nothing gathered.
  const auto endPart = [&]() -> bool {
    endLiteral();
    if (part.empty()) return false;
    parsed.parts_.push_back(std::move(part));
    part.clear();
    return true;
  };
  for (std::size_t at = 0; at < utf8Template.size(); ++at) {
    const char c = utf8Template[at];
    // partText is the part's raw text, fields included, so only a literal "." or ".." is refused
    // here; a field whose value is dots is caught in ExpandPart.
    if (c == '/') {
      if (partText == "." || partText == "..")
        return refuse(NameTemplateProblem::kParentFolder, partText);
      if (!endPart()) return refuse(NameTemplateProblem::kEmpty, utf8Template);
      partText.clear();
      continue;
    }
    // A doubled brace stands for one literal brace; a lone "}" falls through below as plain text.
    if ((c == '{' || c == '}') && at + 1 < utf8Template.size() && utf8Template[at + 1] == c) {
      literal += c;
      partText += c;
      ++at;
      continue;
    }
    if (c != '{') {
      literal += c;
      partText += c;
      continue;
    }
    // The field runs to the first "}" after its "{": "{index:03}" gives field "index:03", key
    // "index" and width "03".
    const std::size_t close = utf8Template.find('}', at);
    if (close == std::string::npos)
      return refuse(NameTemplateProblem::kUnclosedField, utf8Template.substr(at));
    const std::string field = utf8Template.substr(at + 1, close - at - 1);
    const std::string whole = utf8Template.substr(at, close - at + 1);
    const std::size_t colon = field.find(':');
    const std::string key = field.substr(0, colon);
    Piece piece;
    if (key == "name") {
      piece.field = Field::kName;
    } else if (key == "artist") {
      piece.field = Field::kArtist;
    } else if (key == "title") {
      piece.field = Field::kTitle;
    } else if (key == "index") {
      piece.field = Field::kIndex;
    } else if (key == "playlist") {
      piece.field = Field::kPlaylist;
    } else if (key == "hash") {
      piece.field = Field::kHash;
    } else {
      return refuse(NameTemplateProblem::kUnknownField, whole);
    }
    if (colon != std::string::npos) {
      // Only {index} takes a width; "{name:03}" is refused as an unknown field.
      if (piece.field != Field::kIndex) return refuse(NameTemplateProblem::kUnknownField, whole);
      const std::string width = field.substr(colon + 1);
      int digits = 0;
      const auto [end, error] = std::from_chars(width.data(), width.data() + width.size(), digits);
      // The width must be one or two digits and at least 1, so 1 to 99; "0", "-1", "x" and "100"
      // are all refused.
      if (width.empty() || width.size() > 2 || error != std::errc() ||
          end != width.data() + width.size() || digits < 1)
        return refuse(NameTemplateProblem::kBadWidth, whole);
      piece.width = digits;
    }
    // The pending literal is flushed first so the pieces stay in template order.
    endLiteral();
    part.push_back(std::move(piece));
    partText += whole;
    // Lands on the "}"; the loop's ++at then moves past it.
    at = close;
  }
  // The last part has no closing "/", so its check is repeated here.
  if (partText == "." || partText == "..")
    return refuse(NameTemplateProblem::kParentFolder, partText);
  if (!endPart()) return refuse(NameTemplateProblem::kEmpty, utf8Template);
  if (problem != nullptr) *problem = {};
  return parsed;
}

Text NameTemplate::ExpandPart(const Part& part, const SongNameFields& fields) {
  Text text;
  const auto [artist, title] = ArtistAndTitle(fields.name);
  for (const Piece& piece : part) {
    switch (piece.field) {
      case Field::kText:
        text += piece.text;
        break;
      case Field::kName:
        text += SanitizeFileName(fields.name);
        break;
      case Field::kArtist:
        text += SanitizeFileName(Trimmed(artist));
        break;
      case Field::kTitle:
        text += SanitizeFileName(Trimmed(title));
        break;
      case Field::kPlaylist:
        text += SanitizeFileName(fields.playlist);
        break;
      case Field::kHash:
        text += SanitizeFileName(fields.hash);
        break;
      case Field::kIndex: {
        const std::string number = std::to_string(fields.index);
        // Pads to the width but never cuts: index 7 with width 3 gives "007", index 1234 gives
        // "1234"; with no width, width is 0 and nothing is padded.
        if (number.size() < static_cast<std::size_t>(piece.width))
          text.append(static_cast<std::size_t>(piece.width) - number.size(), '0');
        text += number;
        break;
      }
    }
  }
  // No value may name the folder itself or its parent, nor leave a part without a name.
  if (text.find_first_not_of('.') == Text::npos) return "_";
  return text;
}

// With one part the folder stays empty; "a/{playlist}/{name}" gives folder "a/" plus the cleaned
// playlist name, and the file name itself is never cut here.
SongPlace NameTemplate::Expand(const SongNameFields& fields) const {
  SongPlace place;
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    const Text part = ExpandPart(parts_[k], fields);
    if (k + 1 == parts_.size()) {
      place.name = part;
    } else {
      if (!place.folder.empty()) place.folder += '/';
      place.folder += FitFolderName(part);
    }
  }
  return place;
}

}  // namespace gedan
