#pragma once

// The name a playlist goes by: the share page's title, or where the page has none, the last part
// of the link's path. Pure: the page comes from the caller.
//
//   PlaylistName("<title>夏日 &amp; 海</title>...", link)         -> "夏日 & 海"
//   PlaylistName("", "https://host/songlist/abc123/?from=x")      -> "abc123"
//
// The name is shown and used for folders and playlist files; the caller cleans it for a file
// name (see download/playlist_files.h).

#include "text/value.h"

namespace gedan {

// The text of the page's first <title> element: character references decoded, runs of white
// space made one space, the ends trimmed. Empty when the page has no title or an empty one.
Text PageTitle(TextView page);

// The last non-empty part of the link's path (query and fragment left out, percent escapes
// decoded, a trailing ".html" or ".htm" dropped); empty when the path has none.
Text LinkName(TextView shareLink);

// PageTitle, else LinkName, else "playlist".
Text PlaylistName(TextView page, TextView shareLink);

}  // namespace gedan
