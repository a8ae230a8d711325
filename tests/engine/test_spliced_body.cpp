// Moving a socket's bytes into a file by splice: the bytes land at the offset asked for, the
// socket's states come back as they are, and a write that fails loses only its own piece.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/spliced_body.h"

namespace gedan::engine {
namespace {

namespace fs = std::filesystem;
using Step = SplicePipe::Step;

class SplicedBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gedan-splice-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A stream socket pair stands in for the connection; the test writes the server's side.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends_), 0);
  }
  void TearDown() override {
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
    fs::remove_all(dir_);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  int ends_[2] = {-1, -1};
  SplicePipe pipe_;
};

TEST_F(SplicedBodyTest, BytesLandAtTheirOffsetAndTheSocketsStatesComeBack) {
  const fs::path path = dir_ / "f";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);

  auto moved = pipe_.Move(ends_[0], fd, 4, 100);
  EXPECT_EQ(moved.step, Step::kWouldBlock);

  Send("abcdef");
  moved = pipe_.Move(ends_[0], fd, 4, 4);  // no more than asked, the rest stays on the socket
  EXPECT_EQ(moved.step, Step::kMoved);
  EXPECT_EQ(moved.bytes, 4u);
  moved = pipe_.Move(ends_[0], fd, 8, 100);
  EXPECT_EQ(moved.step, Step::kMoved);
  EXPECT_EQ(moved.bytes, 2u);
  EXPECT_EQ(Read(path), "headabcdef");

  close(ends_[1]);
  ends_[1] = -1;
  EXPECT_EQ(pipe_.Move(ends_[0], fd, 10, 100).step, Step::kEnded);
  close(fd);
}

TEST_F(SplicedBodyTest, AFailedWriteLosesItsPieceOnlyAndAFileThatRefusesSpliceIsWrittenAnyway) {
  const fs::path path = dir_ / "f";
  const int readOnly = open(path.c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(readOnly, 0);
  Send("lost");
  auto moved = pipe_.Move(ends_[0], readOnly, 0, 100);
  EXPECT_EQ(moved.step, Step::kFileError);
  EXPECT_EQ(moved.error, EBADF);
  close(readOnly);

  // Nothing of the lost piece comes out with the next one. A file opened for appending takes no
  // splice; its bytes go through a buffer, at the end, which is the offset asked for here.
  const int appending = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appending, 0);
  Send("kept");
  moved = pipe_.Move(ends_[0], appending, 0, 100);
  EXPECT_EQ(moved.step, Step::kMoved);
  EXPECT_EQ(moved.bytes, 4u);
  EXPECT_EQ(Read(path), "kept");
  close(appending);
}

}  // namespace
}  // namespace gedan::engine
