#pragma once

// Names on a terminal. A song's name comes from a web page and may hold anything, and to a
// terminal a control character is a command (clear the screen, set the window title, move the
// cursor); and a name takes as many columns as its characters are wide, not as it has bytes.
//
//   TerminalName("a\x1b]0;owned\x07b")   -> "a ]0;owned b"
//   DisplayColumns("周杰伦 😀")          -> 9
//   CutToColumns("周杰伦 - 晴天", 7)     -> "周杰伦…"
//
// The same holds for everything else a server or a file hands over: a reason phrase, a page's
// title, an address, an archive's message. The messages of gedan-cli therefore reach the terminal
// through Say or PrintLine, which make the whole line printable, whatever went into it.
//
//   Say(err, "gedan-cli list", Fill(_("cannot fetch {1}: {2}"), {link, why}));

#include <iosfwd>
#include <string>
#include <string_view>

namespace gedan::cli {

// The name with every C0 control (tabs and line breaks too), DEL and C1 control replaced by a
// space, and every byte that is not part of well-formed UTF-8 by U+FFFD: one line, printable.
std::string TerminalName(std::string_view utf8);

// The columns a printable UTF-8 text takes: two for East Asian wide characters and most emoji,
// none for combining marks (wcwidth of a UTF-8 locale, whatever the user's locale is).
int DisplayColumns(std::string_view utf8);

// The longest start of the text that fits in `columns` columns, with "…" at its end when
// something was cut off; the text itself when it fits.
std::string CutToColumns(std::string_view utf8, int columns);

// The text cut to `columns` and padded with spaces to exactly that many.
std::string FitToColumns(std::string_view utf8, int columns);

// Writes TerminalName(utf8) and a line break.
void PrintLine(std::ostream& out, std::string_view utf8);

// Writes "who: text" as one printable line ("gedan-cli: saved a.mp3 (1.0 MiB)").
void Say(std::ostream& out, std::string_view who, std::string_view utf8);

}  // namespace gedan::cli
