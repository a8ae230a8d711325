#pragma once

// The download archive: which songs were saved where, kept across runs in an SQLite file, so that
// a song already in the target directory is not fetched again.
//
//   SongArchive archive;                               // the user's default archive
//   if (Text m = archive.TakeMessage(); !m.empty()) ShowMessage(m);
//   if (auto song = archive.FindPresent(hash, dir)) ... // skip it: song->utf8Path holds it
//   ...                                                 // after the download:
//   archive.Record(hash, finalPath, size);
//
// Keys are the service's song hashes (ASCII case does not matter) together with the directory a
// song was saved into, so one song may be archived in several directories. A song is present in a
// directory when it was recorded there and its file is still there: under the recorded name (the
// song may have been renamed on the service since), or under another name in the same directory
// when the user renamed the file (found by its device and inode number, and its size).
//
// The archive never fails a download. A damaged file (not an SQLite database, or corrupt), or a
// database whose layout is not gedan's (other tables, triggers or views), is moved aside as
// "<file>.damaged-<time>" and a fresh archive takes its place; a message tells the user. An
// archive that a newer gedan wrote (a layout version above this code's) is never moved aside nor
// written: it is read only, so its songs are found but nothing is recorded, forgotten or synced,
// and a message names its version. A record whose path lies outside its folder is no record.
// When even that is impossible the archive is off: lookups find nothing, records are dropped.
//
// Threads and processes: each object holds one database connection, and its calls may come from
// any thread (they take turns on the object's lock). Several objects, in one process or in many,
// may use one file at once: the database runs in WAL mode and a writer waits up to five seconds
// for another; give each busy thread an object of its own so that they do not queue on one lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "text/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gedan {

// A song of a playlist as the archive remembers it.
struct PlaylistSong {
  std::string hash;
  Text name;
};

// What a playlist link holds now that it did not at its last run, and the other way round, each in
// its playlist's order.
struct PlaylistChanges {
  bool known = false;  // the link was run before; when not, nothing counts as added
  std::vector<PlaylistSong> added;
  std::vector<PlaylistSong> removed;
};

struct ArchivedSong {
  std::string utf8Path;      // where the file is now
  std::int64_t size = 0;     // as recorded
  std::int64_t savedAt = 0;  // seconds since 1970 (UTC), as recorded
};

class SongArchive {
 public:
  // $XDG_DATA_HOME/gedan/archive.sqlite3, or ~/.local/share/gedan/archive.sqlite3 when that is
  // unset or not absolute; empty when HOME is unset too.
  static std::string DefaultPath();

  // Opens the archive at that file, making it and its directories as needed.
  explicit SongArchive(std::string utf8File = DefaultPath());
  ~SongArchive();
  SongArchive(const SongArchive&) = delete;
  SongArchive& operator=(const SongArchive&) = delete;

  // False when the archive is off.
  bool IsOpen() const;
  const std::string& Path() const { return file_; }

  // What the user should know about the archive (a damaged file moved aside, the archive off), as
  // internal text; empty when there is nothing new. Each message is handed out once.
  Text TakeMessage();

  // Records the song's file (its directory is the key with the hash), replacing an earlier record
  // of the song in that directory. False when the record could not be written.
  bool Record(TextView hash, const std::string& utf8Path, std::int64_t size);
  // Forgets the song in every directory. False when that could not be written.
  bool Forget(TextView hash);
  // The song's file when the song is present in the directory (see above). A file the user
  // renamed is recorded under its new name on the way.
  std::optional<ArchivedSong> FindPresent(TextView hash, const std::string& utf8Directory);
  // The hash of the song recorded under exactly this path, if any (lower case).
  std::optional<std::string> HashAt(const std::string& utf8Path);

  // Compares the songs the playlist link holds now with those of its last run, and remembers the
  // new ones for the next run. Nothing when the archive is off or cannot be written.
  std::optional<PlaylistChanges> SyncPlaylist(TextView link,
                                              const std::vector<PlaylistSong>& songs);

 private:
  int OpenDatabase();  // SQLITE_OK, or the error met (the connection is closed then)
  bool Open();
  bool ReplaceDamaged();
  void Close();
  void Note(const std::string& utf8Message);
  // SyncPlaylist's work in one transaction, with the lock held.
  int SyncLocked(const std::string& link, const std::vector<PlaylistSong>& songs,
                 PlaylistChanges& changes);

  mutable std::mutex lock_;
  std::string file_;
  sqlite3* db_ = nullptr;
  // The statements a run uses for each song, prepared on first use and kept until Close: they cost
  // more to prepare than to run. By the address of their literal text.
  std::map<const char*, sqlite3_stmt*> kept_;
  std::uint64_t connection_ = 0;        // counts the connections Close ended
  std::pair<dev_t, ino_t> identity_{};  // of the file when it was last opened
  std::string lastError_;
  bool foreignLayout_ = false;  // the last open met a database that is not gedan's archive
  // The layout version of a newer gedan's archive, opened read-only; 0 for gedan's own layouts.
  std::int64_t newerLayout_ = 0;
  Text message_;
};

}  // namespace gedan
