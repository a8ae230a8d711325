/*
 * Checks PlaylistName against a table of pages and links: the title's text with entities decoded
 * and runs of space collapsed, else the link's last path part, else "playlist".
 */
#include <gtest/gtest.h>

#include "catalogue/playlist_name.h"
#include "text/encoding.h"

namespace gedan {
namespace {

struct NameCase {
  const char* page;  // UTF-8
  const char* link;
  const char* name;  // UTF-8
};

TEST(PlaylistNameTest, ComesFromTheTitleElseFromTheLink) {
  const NameCase cases[] = {
      {"<html><head><title>夏日歌单</title></head>", "http://h/a", "夏日歌单"},
      {"<TITLE lang=\"zh\">\n  雨天 \t 的歌  \n</Title>", "http://h/a", "雨天 的歌"},
      {"<title>A &amp; B &lt;3&gt; &quot;x&quot; &#39;y&#39; &#x6B4C;&#21333; &bogus; &</title>",
       "http://h/a", "A & B <3> \"x\" 'y' 歌单 &bogus; &"},
      // No title, an empty one, or a title of nothing but space: the link's last path part.
      {"<html><body>songs</body></html>", "https://h/songlist/gcid_3z8/?from=share#top",
       "gcid_3z8"},
      {"<title></title>", "https://h/share/list.html", "list"},
      {"<title> &nbsp; </title>", "https://h/s/%E5%A4%8F%E6%97%A5", "夏日"},
      {"<titles>no</titles>", "https://h/s/x", "x"},
      {"<title>cut off", "https://h/s/y", "y"},
      {"", "https://h/", "playlist"},
  };
  for (const NameCase& c : cases) {
    // Names the page in any failure report, since every case runs inside this one test.
    SCOPED_TRACE(c.page);
    // PlaylistName takes the page and gives the name in the ANSI encoding, so each case converts
    // from UTF-8 on the way in and back on the way out to compare.
    EXPECT_EQ(AnsiToUtf8(PlaylistName(Utf8ToAnsi(c.page), c.link)), c.name);
  }
}

}  // namespace
}  // namespace gedan
