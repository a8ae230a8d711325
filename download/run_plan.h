#pragma once

// What a download run is to do, fixed before it starts: the songs it takes, each with the name it
// will be written under, and the options read from the front end's settings. Reads the table and
// the settings only; no file is looked at and nothing is fetched.

#include <vector>

#include "catalogue/song_table.h"
#include "download/download_task.h"
#include "frontend/user_settings.h"
#include "text/value.h"

namespace gedan {

// One song of a run, fixed when the run is planned.
struct SongJob {
  int row = -1;      // of the song table
  Text name;         // as the table shows it (column 1)
  Text hash;         // column 2; empty for a plain URL
  Text playInfoUrl;  // column 4: asked for the play URL, unless playUrl is given
  Text playUrl;      // the audio itself (a plain URL list); empty: from the play-info answer
  Text path;         // the target claimed for the song (internal text)
  Text directory;    // the song's folder when it is not the run's (a playlist's); made as needed
  // Folders where the song counts as present too (of other playlists of the run that list it).
  std::vector<Text> alsoPresentIn;
};

// What the run does with its songs, fixed for its length.
struct RunOptions {
  int workers = 1;
  SessionOptions session{};  // for each worker's engine session
  Text directory;            // made (with its parents) before the first song; empty: none
  bool externalMode = false;
  bool writeTags = true;
  bool writeLyrics = false;
  bool writeCover = true;  // the cover image in the tags (one more request per song)
  bool id3v23 = false;     // tags for older players (ID3v2.3, UTF-16 texts)
};

// The options of a run as the user set them in a front end, read once, when the run starts.
RunOptions RunOptionsOf(const DownloadSettings& settings, const SessionOptions& session,
                        int workers);

// The checked rows of the table, first to last, with the settings' folder and the names the run
// will write. Reads the table only: no file is looked at.
std::vector<SongJob> PlanCheckedSongs(SongTable& table, const DownloadSettings& settings);

// The same for chosen rows (the terminal's selection), in the order given.
std::vector<SongJob> PlanSongs(SongTable& table, const std::vector<int>& rows, TextView directory);

}  // namespace gedan
