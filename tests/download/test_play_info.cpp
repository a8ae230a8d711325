#include <string>

#include <gtest/gtest.h>

#include "download/play_info.h"
#include "support/loopback_server.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using testing::LoopbackServer;

TEST(PlayInfoTest, ReadsTheSongsMembersFromTheAnswer) {
  LoopbackServer server;
  server.Serve("/info",
               {.body = R"({"status":1,"data":{"play_url":"http://a/b.mp3",)"
                        R"("song_name":"Sunny Day","author_name":"Jay","album_name":"Ye Hui Mei",)"
                        R"("img":"http://a/{size}/c.jpg","lyrics":"[00:01]x"}})",
                .contentType = "application/json"});

  const PlayInfo info = ReadPlayInfo(server.Url("/info"));

  ASSERT_TRUE(info.ok) << info.status;
  EXPECT_EQ(info.status, "200 OK");
  EXPECT_EQ(info.playUrl, "http://a/b.mp3");
  EXPECT_EQ(info.songName, "Sunny Day");
  EXPECT_EQ(info.authorName, "Jay");
  EXPECT_EQ(info.albumName, "Ye Hui Mei");
  // The "{size}" placeholder in the image address comes back as sent, not filled in.
  EXPECT_EQ(info.image, "http://a/{size}/c.jpg");
  EXPECT_EQ(info.lyrics, "[00:01]x");
}

TEST(PlayInfoTest, ChineseAndKoreanNamesArriveWholeInUtf8OrEscaped) {
  LoopbackServer server;
  // The same names as UTF-8 bytes and as JSON escapes; neither page declares a charset.
  server.Serve("/utf8", {.body = "{\"data\":{\"play_url\":\"http://a/b.mp3\","
                                 "\"song_name\":\"晴天\",\"author_name\":\"아이유\"}}",
                         .contentType = "text/html"});
  server.Serve("/escaped",
               {.body = R"({"data":{"play_url":"http://a/b.mp3",)"
                        R"("song_name":"\u6674\u5929","author_name":"\uc544\uc774\uc720"}})",
                .contentType = "text/html"});
  // Both answers must decode to the same text, whichever way the names were written.
  for (const char* path : {"/utf8", "/escaped"}) {
    const PlayInfo info = ReadPlayInfo(server.Url(path));
    ASSERT_TRUE(info.ok) << path;
    // The fields hold ANSI text, so they are turned back into UTF-8 before comparing.
    EXPECT_EQ(AnsiToUtf8(info.songName), "晴天") << path;
    EXPECT_EQ(AnsiToUtf8(info.authorName), "아이유") << path;
  }
}

TEST(PlayInfoTest, PlayUrlOfAHundredKilobytesComesBackWhole) {
  std::string url = "http://cdn.example/";
  while (url.size() < 100'000) url += "abcdefghij/";
  url += "song.mp3?key=0123456789";
  LoopbackServer server;
  server.Serve("/info", {.body = R"({"data":{"play_url":")" + url + R"(","song_name":"x"}})"});

  const PlayInfo info = ReadPlayInfo(server.Url("/info"));

  ASSERT_TRUE(info.ok) << info.status;
  EXPECT_EQ(info.playUrl, url);
  // The resolving call over the same address must give the same long URL.
  EXPECT_EQ(ResolvePlayUrl(server.Url("/info")), url);
}

}  // namespace
}  // namespace gedan
