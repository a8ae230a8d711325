#pragma once

// Asking the service where a song's audio is: the play-info address of a song-table row (column
// 4) answers with JSON whose "data" member carries the play URL and what a music library wants to
// know of the song.
//
//   Text play = ResolvePlayUrl(table.GetItemText(row, kColumnUrl));  // "" when it cannot be had
//   PlayInfo info = ReadPlayInfo(url);
//   if (info.ok) tags.title = info.songName;

#include <cstddef>
#include <cstdint>

#include "text/value.h"

namespace gedan {

// A play-info answer is a few kilobytes of JSON, lyrics included; a longer one is no answer (and
// eight of them at once must not fill the memory).
inline constexpr std::size_t kMaxPlayInfoBytes = std::size_t{1} << 20;

struct PlayInfo {
  bool ok = false;                 // the answer arrived whole and is JSON
  Text status;                     // the HTTP client's status text ("200 OK", "702 ...")
  Text playUrl;                    // data['play_url']
  Text songName;                   // data['song_name']
  Text authorName;                 // data['author_name']
  Text albumName;                  // data['album_name']
  Text image;                      // data['img'], "{size}" standing for a size
  Text lyrics;                     // data['lyrics'], LRC text (the answer's cap bounds it to 1 MiB)
  std::int64_t timelengthMs = -1;  // data['timelength'], the song's length; -1 when not told
};

PlayInfo ReadPlayInfo(TextView playInfoUrl);

// The play URL alone, or the empty text when the request failed or the answer does not parse.
Text ResolvePlayUrl(TextView playInfoUrl);

}  // namespace gedan
