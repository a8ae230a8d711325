#pragma once

// Moves an answer's body from its socket into the file without passing it through memory of the
// engine's own: the kernel hands the received pages to a pipe, and the pipe's pages to the file.
// Reading into a buffer and writing it out copies every byte twice; this copies it once, which on
// a fast link is the difference between the engine's pace and the disk's.
//
//   SplicePipe pipe;
//   auto moved = pipe.Move(socket, fd, offset, wanted);
//   if (moved.step == SplicePipe::Step::kMoved) offset += moved.bytes;  // they are in the file
//
// A file system that refuses splice gets the bytes through a buffer instead, still in one piece.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gedan::engine {

class SplicePipe {
 public:
  SplicePipe() = default;
  SplicePipe(const SplicePipe&) = delete;
  SplicePipe& operator=(const SplicePipe&) = delete;
  ~SplicePipe() { Close(); }

  // Whether the pipe exists or could be made now.
  bool Ready();

  enum class Step {
    kMoved,        // `bytes` bytes are in the file at the offset asked for
    kWouldBlock,   // nothing waits on the socket now
    kEnded,        // the peer closed the connection
    kSocketError,  // reading the socket failed (`error`)
    kFileError,    // writing the file failed (`error`); what the socket gave is lost
  };
  struct Result {
    Step step = Step::kWouldBlock;
    std::size_t bytes = 0;
    int error = 0;
  };
  // Moves at most `wanted` bytes waiting on the non-blocking `socket` into `fd` at `offset`. Never
  // waits for the socket; waits for the file as a write would.
  Result Move(int socket, int fd, std::int64_t offset, std::size_t wanted);

 private:
  void Close();
  bool DrainInto(int fd, std::int64_t offset, std::size_t size, int* error);

  int read_ = -1;
  int write_ = -1;
  std::size_t capacity_ = 0;
  bool fileTakesSplice_ = true;
  std::vector<char> buffer_;
};

}  // namespace gedan::engine
