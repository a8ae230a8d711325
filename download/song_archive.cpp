#include "download/song_archive.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/song_tags.h"
#include "text/encoding.h"
#include "text/errno_words.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyWaitMs = 5000;
// A renamed file is looked for among this many entries of its directory at most.
constexpr int kMaxScannedEntries = 20000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS songs ("
    "  hash TEXT NOT NULL,"       // upper case
    "  directory TEXT NOT NULL,"  // absolute, without a trailing slash
    "  path TEXT NOT NULL,"
    "  size INTEGER NOT NULL,"
    "  saved_at INTEGER NOT NULL,"
    "  device INTEGER NOT NULL,"  // 0 with inode 0 when the file could not be looked at
    "  inode INTEGER NOT NULL,"
    "  modified INTEGER NOT NULL DEFAULT 0,"  // ns since the epoch; 0 when not known
    "  PRIMARY KEY (hash, directory)"
    ") WITHOUT ROWID";
// What each playlist link held at its last run, so that the next run can tell what changed.
constexpr const char* kPlaylistSchema =
    "CREATE TABLE IF NOT EXISTS playlists ("
    "  link TEXT NOT NULL PRIMARY KEY,"
    "  synced_at INTEGER NOT NULL"
    ") WITHOUT ROWID";
constexpr const char* kPlaylistSongsSchema =
    "CREATE TABLE IF NOT EXISTS playlist_songs ("
    "  link TEXT NOT NULL,"
    "  hash TEXT NOT NULL,"  // upper case
    "  position INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"  // UTF-8
    "  PRIMARY KEY (link, hash)"
    ") WITHOUT ROWID";
// The layout version this code writes, in PRAGMA user_version; archives made before it was set
// carry 0. Version 1 had no playlist tables; they are added when such an archive is opened.
constexpr int kLayoutVersion = 2;
// The columns of gedan's table, in order; an archive made before the modification time was kept
// lacks the last one.
constexpr const char* kColumns[] = {"hash",     "directory", "path",  "size",
                                    "saved_at", "device",    "inode", "modified"};
constexpr const char* kPlaylistColumns[] = {"link", "synced_at"};
constexpr const char* kPlaylistSongColumns[] = {"link", "hash", "position", "name"};
// Archives made before the modification time was kept gain its column.
constexpr const char* kAddModified =
    "ALTER TABLE songs ADD COLUMN modified INTEGER NOT NULL DEFAULT 0";

std::int64_t ModifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

bool IsDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Another connection holds the file in a way the busy wait does not cover: two runs that make a
// new archive at once both switch it to write-ahead logging, and the loser is told so at once.
bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
constexpr int kBusyOpenAttempts = 40;
constexpr auto kBusyOpenPause = std::chrono::milliseconds(25);

std::string NormalHash(TextView hash) {
  std::string key(hash);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

std::string NormalDirectory(const std::string& utf8Directory) {
  std::error_code error;
  fs::path path = fs::absolute(utf8Directory.empty() ? "." : utf8Directory, error);
  if (error) path = utf8Directory;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string DirectoryOf(const std::string& utf8Path) {
  return NormalDirectory(fs::path(utf8Path).parent_path().string());
}

// Makes the directory and its parents, private to the user as the XDG rules ask.
bool MakeDirectories(const std::string& directory) {
  if (directory.empty()) return true;
  for (std::size_t at = 1; at <= directory.size(); ++at) {
    if (at < directory.size() && directory[at] != '/') continue;
    const std::string prefix = directory.substr(0, at);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// A prepared statement, finalized on every path out; or a kept one, reset for its next use on
// every path out unless the connection it belongs to was closed meanwhile (a damaged archive
// replaced).
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  Statement(sqlite3_stmt* kept, int code, const std::uint64_t& connection)
      : statement_(kept), connection_(&connection), openedIn_(connection), code_(code) {}
  ~Statement() {
    if (connection_ == nullptr) {
      sqlite3_finalize(statement_);
    } else if (*connection_ == openedIn_ && statement_ != nullptr) {
      // A read left unreset would hold its snapshot of the database until the next use.
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int code() const { return code_; }
  void Bind(int index, const std::string& text) {
    if (code_ == SQLITE_OK)
      code_ = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT);
  }
  void Bind(int index, std::int64_t value) {
    if (code_ == SQLITE_OK) code_ = sqlite3_bind_int64(statement_, index, value);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (code_ != SQLITE_OK && code_ != SQLITE_ROW) return code_;
    code_ = sqlite3_step(statement_);
    return code_;
  }
  std::int64_t Integer(int column) { return sqlite3_column_int64(statement_, column); }
  std::string String(int column) {
    const auto* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  const std::uint64_t* connection_ = nullptr;  // kept statements only
  std::uint64_t openedIn_ = 0;
  int code_ = SQLITE_OK;
};

// Runs one statement to its end.
int Execute(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  int code;
  while ((code = statement.Step()) == SQLITE_ROW) {
  }
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The statement for `sql` kept for the connection `db`, prepared on its first use there.
Statement KeptStatement(std::map<const char*, sqlite3_stmt*>& kept, sqlite3* db,
                        const std::uint64_t& connection, const char* sql) {
  if (const auto found = kept.find(sql); found != kept.end())
    return Statement(found->second, SQLITE_OK, connection);
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return Statement(nullptr, code, connection);
  }
  kept.emplace(sql, statement);
  return Statement(statement, code, connection);
}

// The number of columns of the table when they are the first of `expected`, in order, with the
// first `keys` of them its primary key, in order; -1 when they are not, or an error code below.
template <std::size_t N>
int CountColumns(sqlite3* db, const char* table, const char* const (&expected)[N], int keys,
                 int& error) {
  Statement columns(db, "SELECT name, pk FROM pragma_table_info(?)");
  columns.Bind(1, std::string(table));
  std::size_t count = 0;
  while ((error = columns.Step()) == SQLITE_ROW) {
    const std::int64_t key = static_cast<int>(count) < keys ? static_cast<int>(count) + 1 : 0;
    if (count == N || columns.String(0) != expected[count] || columns.Integer(1) != key) {
      error = SQLITE_OK;
      return -1;
    }
    ++count;
  }
  if (error == SQLITE_DONE) error = SQLITE_OK;
  return static_cast<int>(count);
}

bool IsOurs(const std::string& type, const std::string& name) {
  if (type == "table") return name == "songs" || name == "playlists" || name == "playlist_songs";
  return type == "index" && name.starts_with("sqlite_autoindex_songs");
}

// The layout version the database says it has, or an error code in `error`.
std::int64_t LayoutVersion(sqlite3* db, int& error) {
  Statement version(db, "PRAGMA user_version");
  error = version.Step() == SQLITE_ROW ? SQLITE_OK : version.code();
  return error == SQLITE_OK ? version.Integer(0) : 0;
}

// SQLITE_OK when the database holds gedan's layout of this version or an older one (or nothing
// yet), SQLITE_NOTADB when it holds something else: another program's tables, or triggers and
// views that would act on gedan's writes.
int CheckLayout(sqlite3* db, std::int64_t layout) {
  if (layout < 0) return SQLITE_NOTADB;
  Statement objects(db, "SELECT type, name FROM sqlite_master");
  int code;
  while ((code = objects.Step()) == SQLITE_ROW) {
    if (!IsOurs(objects.String(0), objects.String(1))) return SQLITE_NOTADB;
  }
  if (code != SQLITE_DONE) return code;
  const int songs = CountColumns(db, "songs", kColumns, 2, code);
  if (code != SQLITE_OK) return code;
  // No table yet, or gedan's with or without its last column.
  if (songs < 0 || (songs != 0 && songs + 1 < static_cast<int>(std::size(kColumns))))
    return SQLITE_NOTADB;
  // The playlist tables are there whole or not yet.
  const int playlists = CountColumns(db, "playlists", kPlaylistColumns, 1, code);
  if (code != SQLITE_OK) return code;
  const int playlistSongs = CountColumns(db, "playlist_songs", kPlaylistSongColumns, 2, code);
  if (code != SQLITE_OK) return code;
  if ((playlists != 0 && playlists != static_cast<int>(std::size(kPlaylistColumns))) ||
      (playlistSongs != 0 && playlistSongs != static_cast<int>(std::size(kPlaylistSongColumns))))
    return SQLITE_NOTADB;
  return SQLITE_OK;
}

// What every connection to the archive needs, a read-only one too.
void Configure(sqlite3* db) {
  sqlite3_busy_timeout(db, kBusyWaitMs);
  sqlite3_extended_result_codes(db, 1);
}

// SQLITE_OK for a usable archive, SQLITE_CORRUPT or SQLITE_NOTADB when the check finds damage or a
// layout that is not gedan's, or the error met. An archive of a newer layout (`layout` tells) is
// left as it is, not even switched to write-ahead logging: it is SQLITE_OK with nothing done.
int Prepare(sqlite3* db, std::int64_t& layout) {
  Configure(db);
  int error;
  layout = LayoutVersion(db, error);
  if (error != SQLITE_OK || layout > kLayoutVersion) return error;
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
    if (const int code = Execute(db, sql); code != SQLITE_OK) return code;
  }
  if (const int code = CheckLayout(db, layout); code != SQLITE_OK) return code;
  const std::string version = "PRAGMA user_version=" + std::to_string(kLayoutVersion);
  for (const char* sql : {kSchema, kPlaylistSchema, kPlaylistSongsSchema, version.c_str()}) {
    if (const int code = Execute(db, sql); code != SQLITE_OK) return code;
  }
  // Fails with "duplicate column" on every archive that has it already.
  Execute(db, kAddModified);
  Statement check(db, "PRAGMA quick_check(1)");
  const int code = check.Step();
  if (code != SQLITE_ROW) return code;
  return check.String(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
}

// The file the user renamed in that directory: the same device, inode, size and modification
// time (a rename keeps them; a new file that was given a freed inode was written later).
std::optional<std::string> FindRenamed(const std::string& directory, std::int64_t device,
                                       std::int64_t inode, std::int64_t size,
                                       std::int64_t modified) {
  if ((device == 0 && inode == 0) || modified == 0) return std::nullopt;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), &::closedir);
  if (!dir) return std::nullopt;
  int scanned = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (++scanned > kMaxScannedEntries) break;
    if (entry->d_ino != 0 && static_cast<std::int64_t>(entry->d_ino) != inode) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && static_cast<std::int64_t>(info.st_dev) == device &&
        static_cast<std::int64_t>(info.st_ino) == inode && info.st_size == size &&
        ModifiedNs(info) == modified)
      return directory + (directory == "/" ? "" : "/") + entry->d_name;
  }
  return std::nullopt;
}

}  // namespace

std::string SongArchive::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/gedan/archive.sqlite3";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.local/share/gedan/archive.sqlite3";
  return {};
}

SongArchive::SongArchive(std::string utf8File) : file_(std::move(utf8File)) {
  std::lock_guard<std::mutex> hold(lock_);
  Open();
}

SongArchive::~SongArchive() {
  Close();
}

bool SongArchive::IsOpen() const {
  std::lock_guard<std::mutex> hold(lock_);
  return db_ != nullptr;
}

Text SongArchive::TakeMessage() {
  std::lock_guard<std::mutex> hold(lock_);
  Text message;
  message.swap(message_);
  return message;
}

void SongArchive::Note(const std::string& utf8Message) {
  if (!message_.empty()) message_ += "\n";
  message_ += Utf8ToAnsi(utf8Message);
}

void SongArchive::Close() {
  for (auto& [sql, statement] : kept_) sqlite3_finalize(statement);
  kept_.clear();
  ++connection_;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

int SongArchive::OpenDatabase() {
  Close();
  newerLayout_ = 0;
  struct stat info {};
  identity_ = ::stat(file_.c_str(), &info) == 0 ? std::make_pair(info.st_dev, info.st_ino)
                                                : std::make_pair(dev_t{}, ino_t{});
  int code =
      sqlite3_open_v2(file_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::int64_t layout = 0;
  if (code == SQLITE_OK) code = Prepare(db_, layout);
  if (code == SQLITE_OK && layout > kLayoutVersion) {
    // A newer gedan's archive: what it records is read, and nothing is written into it. From here
    // on no failure moves it aside, not even one that looks like damage.
    newerLayout_ = layout;
    Close();
    code =
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code == SQLITE_OK) {
      Configure(db_);
      // The file may have been replaced meanwhile; it is taken as it is now only if still newer.
      const std::int64_t now = LayoutVersion(db_, code);
      if (code == SQLITE_OK && now <= kLayoutVersion) code = SQLITE_BUSY;
    }
    if (code == SQLITE_OK)
      Note("The download archive " + file_ + " was written by a newer gedan (archive layout " +
           std::to_string(newerLayout_) + "; this one knows layouts up to " +
           std::to_string(kLayoutVersion) +
           "). It is left as it is: the songs it holds are found, but this run records none.");
  }
  foreignLayout_ =
      code == SQLITE_NOTADB && db_ != nullptr && sqlite3_extended_errcode(db_) != SQLITE_NOTADB;
  if (code != SQLITE_OK) {
    lastError_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    if (IsDamage(code) && lastError_ == "not an error") lastError_ = sqlite3_errstr(code);
    Close();
  }
  return code;
}

bool SongArchive::Open() {
  if (file_.empty()) {
    Note("The download archive is off: there is no home directory to keep it in.");
    return false;
  }
  if (!MakeDirectories(fs::path(file_).parent_path().string())) {
    Note("The download archive is off: its folder " + fs::path(file_).parent_path().string() +
         " cannot be made (" + ErrnoWords(errno) + ").");
    return false;
  }
  int code = OpenDatabase();
  for (int attempt = 1; IsBusy(code) && attempt < kBusyOpenAttempts; ++attempt) {
    std::this_thread::sleep_for(kBusyOpenPause);
    code = OpenDatabase();
  }
  if (code == SQLITE_OK) return true;
  if (IsDamage(code)) return ReplaceDamaged();
  Note("The download archive " + file_ + " cannot be opened (" + lastError_ +
       "); it is off for this run.");
  return false;
}

bool SongArchive::ReplaceDamaged() {
  if (newerLayout_ != 0) {
    // What looks like damage may be a layout this code cannot read: the newer gedan's to judge.
    const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : lastError_;
    Close();
    Note("The download archive " + file_ + " of a newer gedan (archive layout " +
         std::to_string(newerLayout_) + ") cannot be read (" + why +
         "); it is left as it is, and off for this run.");
    return false;
  }
  Close();
  // Another process may have replaced the file already: then there is nothing to move.
  struct stat info {};
  if (::stat(file_.c_str(), &info) == 0 && info.st_dev == identity_.first &&
      info.st_ino == identity_.second) {
    std::string aside = file_ + ".damaged-" + Timestamp();
    for (int n = 2; Exists(aside) && n < 100; ++n)
      aside = file_ + ".damaged-" + Timestamp() + "-" + std::to_string(n);
    if (::rename(file_.c_str(), aside.c_str()) != 0) {
      Note("The download archive " + file_ + " is damaged and cannot be moved aside (" +
           ErrnoWords(errno) + "); it is off for this run.");
      return false;
    }
    // The journal belongs to the damaged file; the shared-memory index is rebuilt.
    for (const char* suffix : {"-wal", "-journal"})
      if (Exists(file_ + suffix)) ::rename((file_ + suffix).c_str(), (aside + suffix).c_str());
    ::unlink((file_ + "-shm").c_str());
    Note("The download archive " + file_ +
         (foreignLayout_ ? " holds tables that are not gedan's." : " was damaged.") +
         " It was moved to " + aside + " and a new archive was started.");
  }
  const int code = OpenDatabase();
  if (code == SQLITE_OK) return true;
  Note("A new download archive cannot be made at " + file_ + " (" + lastError_ +
       "); it is off for this run.");
  return false;
}

bool SongArchive::Record(TextView hash, const std::string& utf8Path, std::int64_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  if (newerLayout_ != 0) return false;
  struct stat info {};
  const bool known = ::stat(utf8Path.c_str(), &info) == 0;
  const std::string key = NormalHash(hash);
  const std::string directory = DirectoryOf(utf8Path);
  const std::string path =
      directory + (directory == "/" ? "" : "/") + fs::path(utf8Path).filename().string();
  for (int attempt = 0; attempt < 2 && db_; ++attempt) {
    Statement insert = KeptStatement(kept_, db_, connection_,
                                     "INSERT OR REPLACE INTO songs (hash, directory, path, size,"
                                     " saved_at, device, inode, modified)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, key);
    insert.Bind(2, directory);
    insert.Bind(3, path);
    insert.Bind(4, size);
    insert.Bind(5, static_cast<std::int64_t>(std::time(nullptr)));
    insert.Bind(6, known ? static_cast<std::int64_t>(info.st_dev) : 0);
    insert.Bind(7, known ? static_cast<std::int64_t>(info.st_ino) : 0);
    insert.Bind(8, known ? ModifiedNs(info) : 0);
    const int code = insert.Step();
    if (code == SQLITE_DONE) return true;
    if (!IsDamage(code) || !ReplaceDamaged()) return false;
  }
  return false;
}

bool SongArchive::Forget(TextView hash) {
  std::lock_guard<std::mutex> hold(lock_);
  if (newerLayout_ != 0) return false;
  for (int attempt = 0; attempt < 2 && db_; ++attempt) {
    Statement erase(db_, "DELETE FROM songs WHERE hash = ?");
    erase.Bind(1, NormalHash(hash));
    const int code = erase.Step();
    if (code == SQLITE_DONE) return true;
    if (!IsDamage(code) || !ReplaceDamaged()) return false;
  }
  return false;
}

std::optional<ArchivedSong> SongArchive::FindPresent(TextView hash,
                                                     const std::string& utf8Directory) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string key = NormalHash(hash);
  const std::string directory = NormalDirectory(utf8Directory);
  for (int attempt = 0; attempt < 2 && db_; ++attempt) {
    Statement find = KeptStatement(kept_, db_, connection_,
                                   "SELECT path, size, saved_at, device, inode, modified FROM songs"
                                   " WHERE hash = ? AND directory = ?");
    find.Bind(1, key);
    find.Bind(2, directory);
    const int code = find.Step();
    if (code == SQLITE_DONE) return std::nullopt;
    if (code != SQLITE_ROW) {
      if (!IsDamage(code) || !ReplaceDamaged()) return std::nullopt;
      continue;
    }
    ArchivedSong song;
    song.utf8Path = find.String(0);
    song.size = find.Integer(1);
    song.savedAt = find.Integer(2);
    // A row that points out of the folder is no record gedan wrote.
    if (DirectoryOf(song.utf8Path) != directory ||
        fs::path(song.utf8Path).filename().string() == "..")
      return std::nullopt;
    struct stat info {};
    const bool exists = ::stat(song.utf8Path.c_str(), &info) == 0;
    if (exists && S_ISREG(info.st_mode)) return song;
    if (exists || (errno != ENOENT && errno != ENOTDIR)) return std::nullopt;
    std::optional<std::string> renamed =
        FindRenamed(directory, find.Integer(3), find.Integer(4), song.size, find.Integer(5));
    if (!renamed) return std::nullopt;
    // A tagged file says whose it is: that settles it beyond what its identity can.
    if (std::optional<std::string> tagged = ReadTaggedHash(*renamed);
        tagged && NormalHash(*tagged) != key)
      return std::nullopt;
    song.utf8Path = *renamed;
    if (newerLayout_ != 0) return song;
    Statement update(db_, "UPDATE songs SET path = ? WHERE hash = ? AND directory = ?");
    update.Bind(1, song.utf8Path);
    update.Bind(2, key);
    update.Bind(3, directory);
    update.Step();  // only saves a later scan: the song is present either way
    return song;
  }
  return std::nullopt;
}

std::optional<std::string> SongArchive::HashAt(const std::string& utf8Path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return std::nullopt;
  Statement find(db_, "SELECT hash FROM songs WHERE path = ?");
  find.Bind(1, utf8Path);
  if (find.Step() != SQLITE_ROW) return std::nullopt;
  return find.String(0);
}

}  // namespace gedan

namespace gedan {

std::optional<PlaylistChanges> SongArchive::SyncPlaylist(TextView link,
                                                         const std::vector<PlaylistSong>& songs) {
  std::lock_guard<std::mutex> hold(lock_);
  if (newerLayout_ != 0) return std::nullopt;
  const std::string key = AnsiToUtf8(link);
  for (int attempt = 0; attempt < 2 && db_; ++attempt) {
    PlaylistChanges changes;
    const int code = SyncLocked(key, songs, changes);
    if (code == SQLITE_OK) return changes;
    Execute(db_, "ROLLBACK");
    if (!IsDamage(code) || !ReplaceDamaged()) return std::nullopt;
  }
  return std::nullopt;
}

int SongArchive::SyncLocked(const std::string& link, const std::vector<PlaylistSong>& songs,
                            PlaylistChanges& changes) {
  if (const int code = Execute(db_, "BEGIN IMMEDIATE"); code != SQLITE_OK) return code;
  {
    Statement known(db_, "SELECT 1 FROM playlists WHERE link = ?");
    known.Bind(1, link);
    const int code = known.Step();
    if (code != SQLITE_ROW && code != SQLITE_DONE) return code;
    changes.known = code == SQLITE_ROW;
  }
  // What the link held, in its order then.
  std::vector<PlaylistSong> before;
  {
    Statement held(db_, "SELECT hash, name FROM playlist_songs WHERE link = ? ORDER BY position");
    held.Bind(1, link);
    int code;
    while ((code = held.Step()) == SQLITE_ROW)
      before.push_back({held.String(0), Utf8ToAnsi(held.String(1))});
    if (code != SQLITE_DONE) return code;
  }
  std::set<std::string> now;
  for (const PlaylistSong& song : songs) now.insert(NormalHash(song.hash));
  std::set<std::string> then;
  for (const PlaylistSong& song : before) then.insert(song.hash);
  if (changes.known) {
    std::set<std::string> seen;
    for (const PlaylistSong& song : songs) {
      const std::string hash = NormalHash(song.hash);
      if (!then.contains(hash) && seen.insert(hash).second) changes.added.push_back(song);
    }
    for (const PlaylistSong& song : before)
      if (!now.contains(song.hash)) changes.removed.push_back(song);
  }

  Statement forget(db_, "DELETE FROM playlist_songs WHERE link = ?");
  forget.Bind(1, link);
  if (const int code = forget.Step(); code != SQLITE_DONE) return code;
  std::int64_t position = 0;
  for (const PlaylistSong& song : songs) {
    Statement keep(db_,
                   "INSERT OR IGNORE INTO playlist_songs (link, hash, position, name)"
                   " VALUES (?, ?, ?, ?)");
    keep.Bind(1, link);
    keep.Bind(2, NormalHash(song.hash));
    keep.Bind(3, position++);
    keep.Bind(4, AnsiToUtf8(song.name));
    if (const int code = keep.Step(); code != SQLITE_DONE) return code;
  }
  Statement mark(db_, "INSERT OR REPLACE INTO playlists (link, synced_at) VALUES (?, ?)");
  mark.Bind(1, link);
  mark.Bind(2, static_cast<std::int64_t>(std::time(nullptr)));
  if (const int code = mark.Step(); code != SQLITE_DONE) return code;
  return Execute(db_, "COMMIT");
}

}  // namespace gedan
