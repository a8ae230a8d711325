/*
 * Writes whole files on one background thread, through a single pending slot that each Post
 * overwrites. The loop takes the slot, sets writing_ and writes with the lock released, so a Post
 * during a write only replaces what comes next. Wait blocks until the slot is empty and no write
 * runs, then reports the last result. The destructor sets ending_ and joins, and the loop drains a
 * pending document first.
 */
#include "app/latest_file_write.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

namespace gedan {

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
  // mkpath also succeeds when the folder exists, so only a folder that cannot be made stops here.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  // commit reports the earlier write's failure too, and on failure the old file stays.
  return file.commit();
}

// thread_ is the last member declared, so the mutex, condition and flags exist before WriteLoop
// first locks them.
LatestFileWrite::LatestFileWrite() : thread_([this] { WriteLoop(); }) {}

LatestFileWrite::~LatestFileWrite() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void LatestFileWrite::Post(QString path, QByteArray document) {
  {
    std::lock_guard lock(mutex_);
    pending_ = Document{std::move(path), std::move(document)};
  }
  changed_.notify_all();
}

bool LatestFileWrite::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_ && !writing_; });
  return lastWritten_;
}

void LatestFileWrite::WriteLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || ending_; });
    if (!pending_) return;  // ending, with everything written
    const Document document = std::move(*pending_);
    pending_.reset();
    writing_ = true;
    lock.unlock();
    const bool written = WriteWholeFile(document.path, document.bytes);
    lock.lock();
    writing_ = false;
    lastWritten_ = written;
    changed_.notify_all();
  }
}

}  // namespace gedan
