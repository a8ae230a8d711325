#pragma once

// A share page as the service writes it, for everything that fetches one (tests, benchmarks and
// scripts/screenshot through the share_page program): the song list assigned to a script variable
// and followed by a comment, inside a page around it.
//
//   server.Serve("/share", {.body = SharePage(R"([{"hash":"A1","song_name":"晴天"}])")});
//   std::string page = SharePage(SampleSongsJson(500));

#include <string>

namespace gedan::testing {

// UTF-8 text; `head` goes into the page's head (by default a meta tag declaring UTF-8), and so
// does a <title> element with `title` (markup as it is) unless that is empty.
std::string SharePage(const std::string& songsJson,
                      const std::string& head = "<meta charset=\"utf-8\">",
                      const std::string& title = "歌单");

// A song array shaped like the service's, in UTF-8: 32-digit hashes, Chinese names, album ids as
// texts for even and as numbers for odd indices, and members nobody reads.
std::string SampleSongsJson(int count);

}  // namespace gedan::testing
