#pragma once

// Why a share page gave no song list, in plain words (http/transfer_failure.h) followed by the
// HTTP client's own failure text in brackets: what both front ends tell the user.
//
//   const SongListResult result = FetchSongList(link, table);
//   if (result.outcome != SongListOutcome::kFilled) why = SongListFailureWords(result);

#include <string>

#include "catalogue/fetch_song_list.h"

namespace gedan {

// For a FetchSongList that filled nothing. The cause of a failed transfer is kept per thread:
// call it on the thread that fetched, right after the fetch.
std::string SongListFailureWords(const SongListResult& result);

}  // namespace gedan
