/*
 * Builds share pages as text: SharePage wraps a song array in a script assignment inside an HTML
 * page, and SampleSongsJson makes such an array of any length, with hashes from HashOf so every
 * run gives the same page.
 */
#include "support/share_page.h"

#include <cstdint>
#include <cstdio>

namespace gedan::testing {
namespace {

// Scrambles the bits of x so that neighbouring inputs give unrelated outputs; having no state, it
// gives the same value for the same input.
std::uint64_t Mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

std::string HashOf(int k) {
  char hash[33];
  // Mixed values of 2k and 2k+1, each as 16 uppercase hex digits: 32 characters plus the
  // terminator exactly fill the 33-byte buffer.
  std::snprintf(hash, sizeof hash, "%016llX%016llX",
                static_cast<unsigned long long>(Mixed(static_cast<std::uint64_t>(k) * 2)),
                static_cast<unsigned long long>(Mixed(static_cast<std::uint64_t>(k) * 2 + 1)));
  return hash;
}

}  // namespace

std::string SharePage(const std::string& songsJson, const std::string& head,
                      const std::string& title) {
  const std::string titleElement = title.empty() ? "" : "<title>" + title + "</title>";
  return "<html><head>" + head + titleElement + "</head><body><script>\n" +
         "var dataFromSmarty = " + songsJson +
         ",//当前页面歌曲信息\nvar other = 1;\n</script></body></html>";
}

std::string SampleSongsJson(int count) {
  static const char* const kTitles[] = {"晴天",   "稻香",     "夜曲", "七里香",
                                        "青花瓷", "告白气球", "后来", "小幸运"};
  std::string json = "[";
  for (int k = 0; k < count; ++k) {
    const std::string singer = "歌手" + std::to_string(k % 9);
    const std::string album = std::to_string(960000 + k);
    if (k > 0) json += ',';
    json += R"({"hash":")" + HashOf(k) + R"(",)";
    json += R"("song_name":")" + singer + " - " + kTitles[k % 8] + R"(",)";
    // Odd k give the id as a number and even k as a quoted text: k=1 gives 960001, k=0 gives
    // "960000".
    json += R"("album_id":)" + (k % 2 ? album : '"' + album + '"') + ",";
    json += R"("author_name":")" + singer + R"(","duration":)" + std::to_string(180 + k % 120);
    json += R"(,"filesize":)" + std::to_string(3000000 + k * 17) + R"(,"bitrate":128,)";
    json += R"("extra":{"privilege":8,"remark":"\u6d4b\u8bd5"}})";
  }
  json += ']';
  return json;
}

}  // namespace gedan::testing
