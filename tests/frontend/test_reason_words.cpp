#include <string>

#include <gtest/gtest.h>

#include "frontend/reason_words.h"

namespace gedan {
namespace {

struct Case {
  const char* english;
  const char* chinese;
};

// Reasons as the core writes them, with what a Chinese reader gets.
constexpr Case kCases[] = {
    // Whole sentences.
    {"the service answered a web page, not audio", "服务返回的是网页，而不是音频"},
    {"stopped", "已停止"},
    // A stalled song's reason holds the reason of its last try, translated in turn.
    {"stalled: 0 B in 2 min; last try: no data for 10000 ms",
     "停滞：2 min 内只收到 0 B；最后一次尝试：10000 毫秒内没有收到数据"},
    {"the file changed on the server while it was being fetched (another version (\"v2\"))",
     "下载过程中服务器上的文件变了（another version (\"v2\")）"},
    {"the server sent the audio compressed (gzip)", "服务器发送的音频是压缩过的（gzip）"},
    {"the server answered HTTP 404 Not Found", "服务器返回 HTTP 404 Not Found"},
    // A path is kept as it is, however it reads; the system's words after it are translated.
    {"cannot create /m/a: b.mp3.part: No space left on device",
     "无法创建 /m/a: b.mp3.part：设备上没有空间"},
    {"cannot rename /m/x.part to /m/x.mp3: Permission denied",
     "无法把 /m/x.part 重命名为 /m/x.mp3：权限不够"},
    // Reasons inside reasons.
    {"cannot write tags: write: Disk quota exceeded", "无法写入标签：写入失败：超出磁盘配额"},
    {"no play-info answer (the server answered HTTP 503)",
     "没有收到播放信息（服务器返回 HTTP 503）"},
    // "the server" where the host is not known, a host where it is.
    {"the server did not answer in time (timed out)", "服务器未及时响应（超时）"},
    {"127.0.0.1 did not answer in time (timed out)", "127.0.0.1 未及时响应（超时）"},
    // The library's words in brackets stay, words of ours in them are translated.
    {"cannot connect to 127.0.0.1 (connection refused) [Failed to connect to 127.0.0.1 port 9: "
     "Connection refused]",
     "无法连接到 127.0.0.1（连接被拒绝） [Failed to connect to 127.0.0.1 port 9: Connection "
     "refused]"},
    {"the server did not answer in time (timed out) [no data for 10000 ms]",
     "服务器未及时响应（超时） [10000 毫秒内没有收到数据]"},
    // What no pattern knows stays as it came, whole.
    {"something new went wrong", "something new went wrong"},
    {"cannot write the part file: Some future errno", "无法写入 .part 文件：Some future errno"},
    {"", ""},
    // Near misses of a pattern are not taken for it.
    {"stopped early", "stopped early"},
    {"cannot create ", "cannot create "},
};

TEST(ReasonInChineseTest, TranslatesKnownSentencesAndKeepsEverythingElse) {
  for (const Case& c : kCases) {
    EXPECT_EQ(ReasonInChinese(c.english), c.chinese) << c.english;
  }
}

TEST(ReasonInChineseTest, KeepsBytesThatAreNoUtf8) {
  // A name kept from a file system that is not UTF-8 goes through untouched.
  const std::string name = "/m/\xff\xfe.mp3.part";
  EXPECT_EQ(ReasonInChinese(name + " is in use by another gedan"), name + " 正被另一个 gedan 使用");
}

}  // namespace
}  // namespace gedan
