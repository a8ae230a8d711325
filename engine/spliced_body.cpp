#include "engine/spliced_body.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "engine/part_file.h"

namespace gedan::engine {
namespace {

// Asked of the kernel; an unprivileged process may get less, which only means more calls.
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kCopyBytes = 256 * 1024;

}  // namespace

bool SplicePipe::Ready() {
  if (read_ >= 0) return true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read_ = ends[0];
  write_ = ends[1];
  fcntl(write_, F_SETPIPE_SZ, kPipeBytes);
  const int size = fcntl(write_, F_GETPIPE_SZ);
  capacity_ = size > 0 ? static_cast<std::size_t>(size) : 65536;
  return true;
}

void SplicePipe::Close() {
  if (read_ >= 0) close(read_);
  if (write_ >= 0) close(write_);
  read_ = write_ = -1;
}

SplicePipe::Result SplicePipe::Move(int socket, int fd, std::int64_t offset, std::size_t wanted) {
  Result result;
  if (!Ready()) {
    result.step = Step::kSocketError;
    result.error = errno;
    return result;
  }
  // The pipe is empty between calls, so a short splice means the socket had no more.
  const ssize_t got = splice(socket, nullptr, write_, nullptr, std::min(wanted, capacity_),
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  if (got == 0) {
    result.step = Step::kEnded;
    return result;
  }
  if (got < 0) {
    result.error = errno;
    result.step = errno == EAGAIN || errno == EINTR ? Step::kWouldBlock : Step::kSocketError;
    return result;
  }
  const auto size = static_cast<std::size_t>(got);
  if (!DrainInto(fd, offset, size, &result.error)) {
    // Whatever stayed in the pipe belongs nowhere now.
    Close();
    result.step = Step::kFileError;
    return result;
  }
  result.step = Step::kMoved;
  result.bytes = size;
  return result;
}

bool SplicePipe::DrainInto(int fd, std::int64_t offset, std::size_t size, int* error) {
  while (size > 0) {
    if (fileTakesSplice_) {
      loff_t at = offset;
      const ssize_t put = splice(read_, nullptr, fd, &at, size, SPLICE_F_MOVE);
      if (put > 0) {
        offset += put;
        size -= static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      // A file system without splice says so before it takes a byte.
      if (put < 0 && (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
        fileTakesSplice_ = false;
        continue;
      }
      *error = put == 0 ? EIO : errno;
      return false;
    }
    buffer_.resize(kCopyBytes);
    const ssize_t got = read(read_, buffer_.data(), std::min(size, buffer_.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got == 0 ? EIO : errno;
      return false;
    }
    if (!WriteAt(fd, buffer_.data(), static_cast<std::size_t>(got), offset)) {
      *error = errno;
      return false;
    }
    offset += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace gedan::engine
