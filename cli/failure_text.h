#pragma once

// What the terminal front end says when a page or a file could not be had, in the user's
// language and in our own words, made from what is known of the failure (libcurl's code, the HTTP
// status) rather than passed on from libcurl or the server: a server's reason phrase is never
// shown, libcurl's English text only where no words of ours fit.
//
//   err << "gedan-cli list: cannot fetch " << link << ": " << SongListFailureText(result) << '\n';

#include <string>
#include <string_view>

#include "catalogue/fetch_song_list.h"
#include "download/download_checked_songs.h"
#include "engine/download_engine.h"

namespace gedan::cli {

// A reason the core gave (English) in the terminal's language.
std::string ReasonText(std::string_view english);

// For a FetchSongList that filled nothing; call it on the thread that fetched, right after.
std::string SongListFailureText(const SongListResult& result);

// For a download task that failed: "cannot connect to 127.0.0.1 (connection refused)".
std::string TaskFailureText(const TaskResult& result);

// For a song that failed: its task's failure, or what the run says (no play URL, the folder...).
std::string SongFailureText(const SongReport& report);

// For one failed connection of a task that goes on, from the engine's text of it (libcurl's text,
// "HTTP 503", "no data for 60000 ms").
std::string ConnectionFailureText(std::string_view detail);

}  // namespace gedan::cli
