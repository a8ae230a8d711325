#pragma once

// A task as the engine runs it: the caller's TaskParam checked and completed, and the engine-wide
// options as they were when the task was added (a later SetNetworkOptions leaves it alone).

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/download_engine.h"

namespace gedan::engine {

inline constexpr int kDefaultBufferSize = 20480;
inline constexpr int kDefaultRetryIntervalMs = 5000;
inline constexpr int kDefaultRetryCount = 999;
inline constexpr int kDefaultTimeoutMs = 20000;
inline constexpr int kMaxWriteBlock = 64 << 20;
// What a connection takes from its socket at a time; the task then reads what arrived receiveBlock
// bytes at a time. Receiving no more than one read's worth would cost a system call and a poll per
// 20 KiB: a quarter of the engine's time on a fast link.
inline constexpr int kConnectionReceiveBytes = 256 * 1024;
// A split task's first request asks for this many bytes, not for the whole file: its answer tells
// the size, and the connection ends cleanly at the first part's end, to be used again for the rest.
// A file no larger comes in that one request over one connection. Below this size a split gains
// nothing even where each connection has a rate of its own (over a 40 ms round trip at 100 Mbit/s
// per connection, 2 MiB took 0.46 s over one connection and over three; 4 MiB 0.64 s and 0.52 s),
// while each further request costs a round trip and each further connection a handshake and a
// slow start; on a line that all connections share, a split never gains.
inline constexpr std::int64_t kFirstRangeBytes = 2 * 1024 * 1024;
// The further connections of a split file start this long after the first answer, and not at all
// when the first part is in by then and the rest would follow on its connection within
// kOneConnectionTime at the pace the first part came: on a fast link, each further request costs
// more than it saves.
inline constexpr std::chrono::milliseconds kSplitDelay{10};
inline constexpr std::chrono::milliseconds kOneConnectionTime{50};

struct TaskSetup {
  std::uint64_t id = 0;  // the Download object's count of accepted tasks, for stops
  std::string scheme;    // "http", "https" or "ftp"
  Text url;
  Text localPath;
  Text ftpUser;
  Text ftpPassword;
  int connections = 1;
  int speedLimit = 0;
  int connectTimeout = kDefaultTimeoutMs;
  int stallTimeout = kDefaultTimeoutMs;
  int receiveBlock = kDefaultBufferSize;
  int writeBlock = 0;  // 0: every piece written as it arrives
  int bufferSize = kDefaultBufferSize;
  int retryIntervalMs = kDefaultRetryIntervalMs;
  int retryCount = kDefaultRetryCount;
  MessageCallback messageCallback;
  StateCallback stateCallback;
  BytesIn bytesIn;
  BeforeRename beforeRename;
  bool audioOnly = false;
  Text httpProxy;  // host:port
  Text referer;
  std::string identity;  // the URL when the caller named none
  int lowestSpeed = kDefaultLowestSpeed;
  int lowestSpeedTime = kSlowConnectionSeconds;
};

}  // namespace gedan::engine
