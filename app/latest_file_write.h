#pragma once

// Writes a small file the window keeps (its last song list) on a thread of its own, so that the
// window thread never waits on the disk for it. Each document is the whole file: of several posted
// while one is being written only the newest is written next, since it holds everything the older
// ones did. The file is replaced whole (QSaveFile): a reader sees the old or the new one.
//
//   LatestFileWrite writer;
//   writer.Post(path, document);   // returns at once
//   writer.Wait();                 // before the program ends: true when the last write succeeded

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace gedan {

class LatestFileWrite {
 public:
  LatestFileWrite();
  // Writes what is still posted, then ends.
  ~LatestFileWrite();
  LatestFileWrite(const LatestFileWrite&) = delete;
  LatestFileWrite& operator=(const LatestFileWrite&) = delete;

  void Post(QString path, QByteArray document);
  // Until nothing posted is left unwritten; whether the last write succeeded.
  bool Wait();

 private:
  struct Document {
    QString path;
    QByteArray bytes;
  };
  void WriteLoop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Document> pending_;
  bool writing_ = false;
  bool ending_ = false;
  bool lastWritten_ = true;
  std::thread thread_;
};

// Replaces the file at `path` with `bytes`, making its folder first; false when it cannot.
bool WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace gedan
