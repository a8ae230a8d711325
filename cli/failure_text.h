#pragma once

// What the terminal front end says when a page or a file could not be had: the cause in plain
// words (http/transfer_failure.h), then the HTTP client's own failure text in brackets.
//
//   err << "gedan-cli list: cannot fetch " << link << ": " << SongListFailureText(result) << '\n';

#include <string>
#include <string_view>

#include "catalogue/fetch_song_list.h"
#include "engine/download_engine.h"

namespace gedan::cli {

// A reason the core gave (English) in the terminal's language.
std::string ReasonText(std::string_view english);

// For a FetchSongList that filled nothing; call it on the thread that fetched, right after.
std::string SongListFailureText(const SongListResult& result);

// For a download task that failed: "cannot connect to 127.0.0.1 (connection refused)".
std::string TaskFailureText(const TaskResult& result);

}  // namespace gedan::cli
