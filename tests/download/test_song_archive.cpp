#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "download/song_archive.h"
#include "support/environment.h"
#include "support/files.h"
#include "text/encoding.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class SongArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(songs_); }

  // A song file of `size` bytes in the directory; its path.
  static std::string Song(const std::string& directory, const std::string& name, int size = 1000) {
    const std::string path = (fs::path(directory) / name).string();
    std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
    return path;
  }
  // An archive of 300 songs, written and closed.
  void RecordManySongs() {
    SongArchive archive(archive_);
    for (int i = 0; i < 300; ++i) {
      const std::string path = Song(songs_, std::to_string(i) + ".mp3", 10);
      ASSERT_TRUE(archive.Record(std::to_string(i), path, 10));
    }
  }
  // Keeps the header and the first page and scribbles over the pages of the tables, in place (an
  // open connection keeps reading the same file).
  void ScribbleOverTheTables() const {
    std::string bytes = ReadFile(archive_);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::fstream file(archive_, std::ios::binary | std::ios::in | std::ios::out);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> DamagedFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_ / "data")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("archive.sqlite3.damaged-", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
  }

  testing::TempDirectory temp_{"gedan-archive"};
  const fs::path root_ = temp_.path();
  const std::string archive_ = (root_ / "data" / "archive.sqlite3").string();
  const std::string songs_ = (root_ / "歌单").string();
};

TEST_F(SongArchiveTest, ARecordIsFoundByTheNextRunInThatDirectoryOnly) {
  const std::string path = Song(songs_, "周杰伦 - 晴天.mp3", 4321);
  const std::time_t before = std::time(nullptr);
  {
    SongArchive first(archive_);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(first.TakeMessage(), "");
    ASSERT_TRUE(first.Record("8e1a4c0f", path, 4321));
  }
  SongArchive second(archive_);
  ASSERT_TRUE(second.IsOpen());
  const std::optional<ArchivedSong> song = second.FindPresent("8E1A4C0F", songs_);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->utf8Path, path);
  EXPECT_EQ(song->size, 4321);
  EXPECT_GE(song->savedAt, before);
  EXPECT_LE(song->savedAt, std::time(nullptr));

  // The same directory however it is written; no other directory, no other song.
  EXPECT_TRUE(second.FindPresent("8e1a4c0f", songs_ + "/"));
  EXPECT_TRUE(second.FindPresent("8e1a4c0f", songs_ + "/./"));
  EXPECT_TRUE(second.FindPresent("8e1a4c0f", (root_ / "x" / ".." / "歌单").string()));
  EXPECT_FALSE(second.FindPresent("8e1a4c0f", root_.string()));
  EXPECT_FALSE(second.FindPresent("ffff0000", songs_));
}

TEST_F(SongArchiveTest, RelativePathsMeanTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  SongArchive archive(archive_);
  Song(songs_, "a.mp3");
  ASSERT_TRUE(archive.Record("aa", "歌单/a.mp3", 1000));
  const auto song = archive.FindPresent("aa", songs_);
  fs::current_path(before);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->utf8Path, (fs::path(songs_) / "a.mp3").string());
}

TEST_F(SongArchiveTest, PresenceFollowsWhatHappenedToTheFile) {
  SongArchive archive(archive_);
  const std::string other = (root_ / "other").string();
  fs::create_directory(other);

  // Saved under the song's old name; the service renamed the song since: the old file counts.
  const std::string oldName = Song(songs_, "Old Name.mp3");
  ASSERT_TRUE(archive.Record("11", oldName, 1000));
  EXPECT_EQ(archive.FindPresent("11", songs_)->utf8Path, oldName);

  // Renamed by the user in the same directory: found by its identity, and recorded anew.
  const std::string b = Song(songs_, "b.mp3");
  ASSERT_TRUE(archive.Record("22", b, 1000));
  const std::string renamed = (fs::path(songs_) / "我的最爱.mp3").string();
  fs::rename(b, renamed);
  ASSERT_TRUE(archive.FindPresent("22", songs_));
  EXPECT_EQ(archive.FindPresent("22", songs_)->utf8Path, renamed);
  EXPECT_EQ(SongArchive(archive_).FindPresent("22", songs_)->utf8Path, renamed);

  // Deleted: gone.
  const std::string c = Song(songs_, "c.mp3");
  ASSERT_TRUE(archive.Record("33", c, 1000));
  fs::remove(c);
  EXPECT_FALSE(archive.FindPresent("33", songs_));

  // Moved to another directory: present in neither.
  const std::string d = Song(songs_, "d.mp3");
  ASSERT_TRUE(archive.Record("44", d, 1000));
  fs::rename(d, fs::path(other) / "d.mp3");
  EXPECT_FALSE(archive.FindPresent("44", songs_));
  EXPECT_FALSE(archive.FindPresent("44", other));

  // The name now holds something else, or the renamed file changed size: a rename is not assumed.
  const std::string e = Song(songs_, "e.mp3");
  ASSERT_TRUE(archive.Record("55", e, 1000));
  fs::rename(e, fs::path(songs_) / "e2.mp3");
  std::ofstream(fs::path(songs_) / "e2.mp3", std::ios::app) << "more";
  EXPECT_FALSE(archive.FindPresent("55", songs_));

  // Deleted, and another song of the same size written since, which the file system may give the
  // freed inode: it is not this song.
  const std::string g = Song(songs_, "g.mp3");
  ASSERT_TRUE(archive.Record("77", g, 1000));
  const auto freedInode = fs::status(g).type() == fs::file_type::regular ? InodeOf(g) : 0;
  fs::remove(g);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string h = Song(songs_, "h.mp3");
  EXPECT_FALSE(archive.FindPresent("77", songs_)) << "inode reused: " << (InodeOf(h) == freedInode);

  // A directory where the file was.
  const std::string f = Song(songs_, "f.mp3");
  ASSERT_TRUE(archive.Record("66", f, 1000));
  fs::remove(f);
  fs::create_directory(f);
  EXPECT_FALSE(archive.FindPresent("66", songs_));
}

TEST_F(SongArchiveTest, OneSongInTwoDirectoriesAndForgetting) {
  SongArchive archive(archive_);
  const std::string other = (root_ / "other").string();
  fs::create_directory(other);
  ASSERT_TRUE(archive.Record("77", Song(songs_, "a.mp3"), 1000));
  ASSERT_TRUE(archive.Record("77", Song(other, "a.mp3"), 1000));
  EXPECT_TRUE(archive.FindPresent("77", songs_));
  EXPECT_TRUE(archive.FindPresent("77", other));

  // A newer record of the song in one directory replaces the older one there.
  const std::string again = Song(songs_, "a (2).mp3", 2000);
  ASSERT_TRUE(archive.Record("77", again, 2000));
  EXPECT_EQ(archive.FindPresent("77", songs_)->utf8Path, again);
  EXPECT_EQ(archive.FindPresent("77", songs_)->size, 2000);

  ASSERT_TRUE(archive.Forget("77"));
  EXPECT_FALSE(archive.FindPresent("77", songs_));
  EXPECT_FALSE(archive.FindPresent("77", other));
  EXPECT_TRUE(archive.Forget("never recorded"));
}

// Records `count` songs named "<prefix><i>" through an archive object of its own.
bool RecordMany(const std::string& archivePath, const std::string& directory,
                const std::string& prefix, int count) {
  SongArchive archive(archivePath);
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    const std::string path = (fs::path(directory) / (name + ".mp3")).string();
    std::ofstream(path) << name;
    if (!archive.Record(name, path, static_cast<std::int64_t>(name.size()))) {
      ADD_FAILURE() << prefix << ": " << archive.TakeMessage();
      return false;
    }
  }
  return true;
}

int CountPresent(const std::string& archivePath, const std::string& directory,
                 const std::string& prefix, int count) {
  SongArchive archive(archivePath);
  int present = 0;
  for (int i = 0; i < count; ++i)
    if (archive.FindPresent(prefix + std::to_string(i), directory)) ++present;
  return present;
}

TEST_F(SongArchiveTest, TwoProcessesWritingAtOnceLoseNothing) {
  {
    SongArchive made(archive_);  // both start from an existing file, as two later runs would
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(RecordMany(archive_, songs_, "child", 500) ? 0 : 1);
  const bool parentDone = RecordMany(archive_, songs_, "parent", 500);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(parentDone);
  EXPECT_EQ(CountPresent(archive_, songs_, "child", 500), 500);
  EXPECT_EQ(CountPresent(archive_, songs_, "parent", 500), 500);
}

TEST_F(SongArchiveTest, ThreadsWritingAtOnceLoseNothing) {
  // Two threads with objects of their own on a file that does not exist yet, and two more
  // sharing one object.
  SongArchive* shared = nullptr;
  bool results[4] = {};
  {
    std::vector<std::thread> threads;
    threads.emplace_back([&] { results[0] = RecordMany(archive_, songs_, "t0-", 500); });
    threads.emplace_back([&] { results[1] = RecordMany(archive_, songs_, "t1-", 500); });
    for (auto& thread : threads) thread.join();
  }
  SongArchive sharedArchive(archive_);
  shared = &sharedArchive;
  {
    std::vector<std::thread> threads;
    for (int t = 2; t < 4; ++t)
      threads.emplace_back([&, t] {
        results[t] = true;
        for (int i = 0; i < 200; ++i) {
          const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
          const std::string path = (fs::path(songs_) / (name + ".mp3")).string();
          std::ofstream(path) << name;
          results[t] = shared->Record(name, path, static_cast<std::int64_t>(name.size())) &&
                       shared->FindPresent(name, songs_) && results[t];
        }
      });
    for (auto& thread : threads) thread.join();
  }
  for (bool done : results) EXPECT_TRUE(done);
  EXPECT_EQ(CountPresent(archive_, songs_, "t0-", 500), 500);
  EXPECT_EQ(CountPresent(archive_, songs_, "t1-", 500), 500);
  EXPECT_EQ(CountPresent(archive_, songs_, "t2-", 200), 200);
  EXPECT_EQ(CountPresent(archive_, songs_, "t3-", 200), 200);
}

TEST_F(SongArchiveTest, AFileThatIsNoDatabaseIsMovedAsideAndReplaced) {
  fs::create_directories(root_ / "data");
  const std::string garbage = "<html>this is not a database</html>" + std::string(5000, '\x9C');
  std::ofstream(archive_, std::ios::binary) << garbage;

  SongArchive archive(archive_);
  ASSERT_TRUE(archive.IsOpen());
  const std::string message = AnsiToUtf8(archive.TakeMessage());
  EXPECT_NE(message.find("damaged"), std::string::npos) << message;
  EXPECT_EQ(archive.TakeMessage(), "");  // told once

  const std::vector<std::string> aside = DamagedFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(aside[0]), garbage);
  EXPECT_NE(message.find(aside[0]), std::string::npos) << message;

  const std::string path = Song(songs_, "a.mp3");
  ASSERT_TRUE(archive.Record("aa", path, 1000));
  EXPECT_TRUE(SongArchive(archive_).FindPresent("aa", songs_));
  EXPECT_EQ(ReadFile(archive_).rfind("SQLite format 3", 0), 0u);
}

TEST_F(SongArchiveTest, ACorruptDatabaseIsMovedAsideAndReplaced) {
  ASSERT_NO_FATAL_FAILURE(RecordManySongs());
  ASSERT_NO_FATAL_FAILURE(ScribbleOverTheTables());

  SongArchive archive(archive_);
  ASSERT_TRUE(archive.IsOpen());
  EXPECT_NE(archive.TakeMessage(), "");
  ASSERT_EQ(DamagedFiles().size(), 1u);
  EXPECT_FALSE(archive.FindPresent("1", songs_));  // a fresh archive knows nothing
  EXPECT_TRUE(archive.Record("1", (fs::path(songs_) / "1.mp3").string(), 10));
  EXPECT_TRUE(archive.FindPresent("1", songs_));
}

TEST_F(SongArchiveTest, AnArchiveThatCannotBeMadeIsOffAndHarmless) {
  std::ofstream(root_ / "plain") << "a file where a folder should be";
  SongArchive archive((root_ / "plain" / "gedan" / "archive.sqlite3").string());
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_NE(archive.TakeMessage(), "");
  const std::string path = Song(songs_, "a.mp3");
  EXPECT_FALSE(archive.Record("aa", path, 1000));
  EXPECT_FALSE(archive.FindPresent("aa", songs_));
  EXPECT_FALSE(archive.Forget("aa"));

  SongArchive nowhere("");
  EXPECT_FALSE(nowhere.IsOpen());
  EXPECT_NE(nowhere.TakeMessage(), "");
}

TEST_F(SongArchiveTest, DefaultLocationFollowsTheXdgRules) {
  testing::ScopedEnvironment environment;
  const std::string home = (root_ / "home").string();
  environment.Set("HOME", home.c_str());

  const std::string data = (root_ / "xdg data").string();
  environment.Set("XDG_DATA_HOME", data.c_str());
  EXPECT_EQ(SongArchive::DefaultPath(), data + "/gedan/archive.sqlite3");
  {
    SongArchive archive;
    EXPECT_TRUE(archive.IsOpen());
    EXPECT_TRUE(fs::is_regular_file(data + "/gedan/archive.sqlite3"));
  }

  environment.Set("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
  EXPECT_EQ(SongArchive::DefaultPath(), home + "/.local/share/gedan/archive.sqlite3");
  environment.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(SongArchive::DefaultPath(), home + "/.local/share/gedan/archive.sqlite3");
  {
    SongArchive archive;
    EXPECT_TRUE(archive.IsOpen());
    EXPECT_TRUE(fs::is_regular_file(home + "/.local/share/gedan/archive.sqlite3"));
  }

  environment.Set("HOME", nullptr);
  EXPECT_EQ(SongArchive::DefaultPath(), "");
}

}  // namespace
}  // namespace gedan

namespace gedan {
namespace {

// Runs SQL on a database file as another program would.
void RunSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Damage found while the archive is open, by statements it already used for earlier songs: the
// file is moved aside, a new one made, and the same statements work on it.
TEST_F(SongArchiveTest, DamageFoundDuringARunReplacesTheArchiveThere) {
  ASSERT_NO_FATAL_FAILURE(RecordManySongs());
  SongArchive archive(archive_);
  ASSERT_TRUE(archive.FindPresent("1", songs_));
  ASSERT_TRUE(archive.Record("1", (fs::path(songs_) / "1.mp3").string(), 10));
  EXPECT_EQ(archive.TakeMessage(), "");
  ASSERT_NO_FATAL_FAILURE(ScribbleOverTheTables());
  // Another connection's write makes this one read its pages again.
  RunSql(archive_, "CREATE TABLE scratch (x)");
  // Pages not read before come from the damaged file.
  bool replaced = false;
  for (int i = 299; i > 1 && !replaced; --i) {
    archive.FindPresent(std::to_string(i), songs_);
    replaced = !DamagedFiles().empty();
  }
  ASSERT_TRUE(replaced);
  EXPECT_NE(archive.TakeMessage(), "");
  EXPECT_FALSE(archive.FindPresent("1", songs_));
  EXPECT_TRUE(archive.Record("1", (fs::path(songs_) / "1.mp3").string(), 10));
  EXPECT_TRUE(archive.FindPresent("1", songs_));
}

// A database that is not gedan's archive would record nothing (or act on what gedan writes): it is
// moved aside like a damaged one, and a fresh archive works.
TEST_F(SongArchiveTest, ADatabaseOfAnotherLayoutIsMovedAsideAndReplaced) {
  const char* const layouts[] = {
      "PRAGMA user_version=-1",
      "CREATE TABLE notes (text TEXT)",
      "CREATE TABLE copies (hash TEXT);"
      "CREATE TRIGGER copy AFTER INSERT ON songs BEGIN INSERT INTO copies VALUES (new.hash); END",
      "CREATE VIEW everything AS SELECT * FROM songs",
  };
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    fs::remove_all(root_ / "data");
    { SongArchive made(archive_); }
    RunSql(archive_, layout);
    SongArchive archive(archive_);
    ASSERT_TRUE(archive.IsOpen());
    const std::string message = AnsiToUtf8(archive.TakeMessage());
    EXPECT_NE(message.find("not gedan's"), std::string::npos) << message;
    EXPECT_EQ(DamagedFiles().size(), 1u);
    ASSERT_TRUE(archive.Record("aa", Song(songs_, "a.mp3"), 1000));
    EXPECT_TRUE(SongArchive(archive_).FindPresent("aa", songs_));
  }
  // A table of that name with other columns.
  fs::remove_all(root_ / "data");
  fs::create_directories(root_ / "data");
  RunSql(archive_, "CREATE TABLE songs (hash TEXT, path TEXT)");
  SongArchive archive(archive_);
  EXPECT_NE(AnsiToUtf8(archive.TakeMessage()).find("not gedan's"), std::string::npos);
  // gedan's own archive, old or new, is no foreign one.
  EXPECT_EQ(SongArchive(archive_).TakeMessage(), "");
}

TEST_F(SongArchiveTest, ARecordThatPointsOutOfItsFolderIsNoRecord) {
  const std::string elsewhere = (root_ / "elsewhere").string();
  fs::create_directory(elsewhere);
  const std::string outside = Song(elsewhere, "x.mp3");
  { SongArchive made(archive_); }
  std::string folder = songs_;
  RunSql(archive_, "INSERT INTO songs VALUES ('AA', '" + folder + "', '" + outside +
                       "', 1000, 0, 0, 0, 0);"
                       "INSERT INTO songs VALUES ('BB', '" +
                       folder + "', '" + folder + "/../elsewhere/x.mp3', 1000, 0, 0, 0, 0)");
  SongArchive archive(archive_);
  EXPECT_FALSE(archive.FindPresent("aa", songs_));
  EXPECT_FALSE(archive.FindPresent("bb", songs_));
}

}  // namespace
}  // namespace gedan

namespace gedan {
namespace {

std::vector<std::string> Hashes(const std::vector<PlaylistSong>& songs) {
  std::vector<std::string> hashes;
  for (const PlaylistSong& song : songs) hashes.push_back(song.hash + "=" + song.name);
  return hashes;
}

std::int64_t UserVersion(const std::string& file) {
  sqlite3* db = nullptr;
  std::int64_t version = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return version;
}

// Each link's songs are compared with those of its own last run, whatever other links hold.
TEST_F(SongArchiveTest, APlaylistIsComparedWithItsLastRun) {
  SongArchive archive(archive_);
  const auto first = archive.SyncPlaylist("http://h/list/1", {{"aa", "A"}, {"BB", "B"}});
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->known);
  EXPECT_TRUE(first->added.empty() && first->removed.empty());
  ASSERT_TRUE(archive.SyncPlaylist("http://h/list/2", {{"CC", "C"}}));

  // Gained C and D, lost B; a hash's letter case does not matter.
  const auto second = SongArchive(archive_).SyncPlaylist("http://h/list/1",
                                                         {{"DD", "D"}, {"AA", "A"}, {"cc", "C"}});
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->known);
  EXPECT_EQ(Hashes(second->added), (std::vector<std::string>{"DD=D", "cc=C"}));
  EXPECT_EQ(Hashes(second->removed), (std::vector<std::string>{"BB=B"}));

  // A playlist emptied is still known: its songs were removed, and come back as added.
  const auto emptied = archive.SyncPlaylist("http://h/list/1", {});
  ASSERT_TRUE(emptied);
  EXPECT_EQ(emptied->removed.size(), 3u);
  const auto refilled = archive.SyncPlaylist("http://h/list/1", {{"AA", "A"}});
  ASSERT_TRUE(refilled);
  EXPECT_TRUE(refilled->known);
  EXPECT_EQ(Hashes(refilled->added), (std::vector<std::string>{"AA=A"}));
}

// An archive of the layout before playlists were remembered keeps its records and gains the
// playlist tables; one whose playlist tables are not gedan's is moved aside.
TEST_F(SongArchiveTest, AnOlderArchiveIsMigratedAndAForeignPlaylistTableIsNot) {
  fs::create_directories(root_ / "data");
  const std::string kept = Song(songs_, "kept.mp3");
  RunSql(archive_,
         "CREATE TABLE songs (hash TEXT NOT NULL, directory TEXT NOT NULL, path TEXT NOT NULL,"
         " size INTEGER NOT NULL, saved_at INTEGER NOT NULL, device INTEGER NOT NULL,"
         " inode INTEGER NOT NULL, modified INTEGER NOT NULL DEFAULT 0,"
         " PRIMARY KEY (hash, directory)) WITHOUT ROWID;"
         "PRAGMA user_version=1;"
         "INSERT INTO songs VALUES ('AA', '" +
             songs_ + "', '" + kept + "', 1000, 0, 0, 0, 0)");
  {
    SongArchive archive(archive_);
    EXPECT_EQ(archive.TakeMessage(), "");
    EXPECT_TRUE(archive.FindPresent("aa", songs_));
    EXPECT_TRUE(archive.SyncPlaylist("http://h/list", {{"AA", "A"}}));
  }
  EXPECT_EQ(UserVersion(archive_), 2);
  EXPECT_TRUE(DamagedFiles().empty());
  EXPECT_TRUE(SongArchive(archive_).SyncPlaylist("http://h/list", {})->known);

  fs::remove_all(root_ / "data");
  fs::create_directories(root_ / "data");
  RunSql(archive_, "CREATE TABLE playlist_songs (link TEXT, song TEXT)");
  SongArchive foreign(archive_);
  EXPECT_NE(AnsiToUtf8(foreign.TakeMessage()).find("not gedan's"), std::string::npos);
  EXPECT_EQ(DamagedFiles().size(), 1u);
}

// An archive a newer gedan wrote is that gedan's: whatever this one makes of it, the file stays
// byte for byte as it was and where it was, and the message names its layout.
TEST_F(SongArchiveTest, ANewerGedansArchiveIsReadButNeverWrittenNorMovedAside) {
  struct Case {
    const char* what;
    const char* sql;  // what the newer gedan did to the archive
    bool found;       // whether its records are still read
  };
  const std::vector<Case> cases = {
      {"a newer version", "PRAGMA user_version=3", true},
      {"a new table", "PRAGMA user_version=3; CREATE TABLE albums (id TEXT)", true},
      {"a rollback journal", "PRAGMA journal_mode=DELETE; PRAGMA user_version=4", true},
      {"its songs elsewhere", "PRAGMA user_version=9; ALTER TABLE songs RENAME TO tracks", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "data");
    fs::remove_all(songs_);
    fs::create_directory(songs_);
    const std::string kept = Song(songs_, "kept.mp3");
    {
      SongArchive made(archive_);
      ASSERT_TRUE(made.Record("AA", kept, 1000));
      ASSERT_TRUE(made.SyncPlaylist("http://h/list", {{"AA", "A"}}));
    }
    RunSql(archive_, c.sql);
    const std::int64_t version = UserVersion(archive_);
    ASSERT_GT(version, 2);
    const std::string before = ReadFile(archive_);

    {
      SongArchive archive(archive_);
      ASSERT_TRUE(archive.IsOpen());
      const std::string message = AnsiToUtf8(archive.TakeMessage());
      EXPECT_NE(message.find("newer gedan"), std::string::npos) << message;
      EXPECT_NE(message.find("layout " + std::to_string(version)), std::string::npos) << message;
      EXPECT_EQ(archive.FindPresent("aa", songs_).has_value(), c.found);
      EXPECT_FALSE(archive.Record("BB", Song(songs_, "b.mp3"), 1000));
      EXPECT_FALSE(archive.Forget("AA"));
      EXPECT_FALSE(archive.SyncPlaylist("http://h/list", {{"BB", "B"}}));
      // A file the user renamed is found under its new name; the record is not brought up to date.
      fs::rename(kept, fs::path(songs_) / "renamed.mp3");
      const std::optional<ArchivedSong> renamed = archive.FindPresent("aa", songs_);
      EXPECT_EQ(renamed.has_value(), c.found);
      if (c.found) {
        EXPECT_EQ(renamed->utf8Path, (fs::path(songs_) / "renamed.mp3").string());
      }
      EXPECT_FALSE(archive.FindPresent("bb", songs_));
      EXPECT_EQ(archive.TakeMessage(), "");  // told once
    }
    // A second open, as the next run makes, changes nothing either.
    EXPECT_FALSE(SongArchive(archive_).Record("CC", Song(songs_, "c.mp3"), 1000));
    EXPECT_TRUE(ReadFile(archive_) == before);
    EXPECT_TRUE(DamagedFiles().empty());
    EXPECT_EQ(UserVersion(archive_), version);
  }
}

// Pages a newer gedan wrote that this one cannot read, or damage: either way not this one's to
// move aside. The archive turns itself off instead, and says so.
TEST_F(SongArchiveTest, ANewerArchiveThatCannotBeReadIsLeftWhereItIs) {
  ASSERT_NO_FATAL_FAILURE(RecordManySongs());
  RunSql(archive_, "PRAGMA user_version=5");
  ASSERT_NO_FATAL_FAILURE(ScribbleOverTheTables());
  const std::string before = ReadFile(archive_);

  SongArchive archive(archive_);
  EXPECT_NE(AnsiToUtf8(archive.TakeMessage()).find("layout 5"), std::string::npos);
  for (int i = 299; i > 0 && archive.IsOpen(); --i) archive.FindPresent(std::to_string(i), songs_);
  EXPECT_FALSE(archive.IsOpen());
  const std::string message = AnsiToUtf8(archive.TakeMessage());
  EXPECT_NE(message.find("cannot be read"), std::string::npos) << message;
  EXPECT_NE(message.find("layout 5"), std::string::npos) << message;
  EXPECT_FALSE(archive.Record("1", (fs::path(songs_) / "1.mp3").string(), 10));
  EXPECT_TRUE(DamagedFiles().empty());
  EXPECT_TRUE(ReadFile(archive_) == before);
}

}  // namespace
}  // namespace gedan
