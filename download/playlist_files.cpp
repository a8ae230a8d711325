/*
 * Plans the songs of several playlists into one run's job list and, after the run, writes one
 * .m3u8 file per playlist. RunPlanner::AddPlaylist claims a distinct playlist file name and
 * folder, then turns each chosen row into a job, reusing the earlier job of an equal upper-cased
 * hash and claiming distinct song paths through TargetClaims. Indices into the planner's job list
 * are what PlaylistPlan::jobs, the run's `ran` list and the report vectors share. After the run,
 * CompletedReports fills in the jobs the run did not take by looking at their files, PlaylistText
 * lists saved and present songs relative to the playlist file, and WritePlaylistFile writes that
 * text through a temporary file and a rename.
 */
#include "download/playlist_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/present_songs.h"
#include "download/song_file_name.h"
#include "download/song_tags.h"
#include "engine/download_engine.h"
#include "text/encoding.h"
#include "text/errno_words.h"

namespace gedan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlaylistExtension = ".m3u8";
constexpr std::string_view kTemporaryInfix = ".tmp-";
// The same count is reserved in PlaylistFileName, so a longest name plus its temporary suffix
// still fits.
constexpr std::size_t kTemporaryLetters = 8;

// Hashes are compared in upper case, so hashes that differ only in ASCII case count as one song.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Adds "/" only between a non-empty folder and the name; Joined(folder, "") gives the folder's
// prefix as it appears in joined paths.
Text Joined(TextView folder, TextView name) {
  Text path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + Text(name);
}

// The path of `utf8Path` as seen from the folder `utf8Folder`; both may be relative to the
// working folder.
std::string RelativePath(const std::string& utf8Path, const std::string& utf8Folder) {
  std::error_code error;
  // Both sides are made absolute and normalised so that "a/./b/../c" and "a/c" compare equal;
  // errors from absolute are not checked.
  const fs::path path = fs::absolute(utf8Path, error).lexically_normal();
  const fs::path folder = fs::absolute(utf8Folder.empty() ? "." : utf8Folder, error);
  const fs::path relative = path.lexically_relative(folder.lexically_normal());
  // When lexically_relative finds no relative path, the song is listed by its absolute path
  // instead.
  return relative.empty() ? path.string() : relative.string();
}

// Line breaks in a label would end the #EXTINF line early, so each becomes a space.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Loops over partial writes and retries EINTR; a write of zero bytes is turned into EIO so the
// caller always finds an errno to report.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Appends ".tmp-" and 8 letters drawn from 36; the generator is per thread, so threads never share
// its state.
std::string TemporaryName(const std::string& utf8Path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string name = utf8Path + std::string(kTemporaryInfix);
  for (std::size_t k = 0; k < kTemporaryLetters; ++k)
    name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// A song this run did not take, as its planned file tells it.
SongReport ReportOfFileOnDisk(const SongJob& job) {
  SongReport report;
  report.row = job.row;
  report.path = job.path;
  const std::string path = AnsiToUtf8(job.path);
  struct stat info {};
  // A missing path, a failed stat or a non-regular file leaves the report with its default
  // outcome.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return report;
  // A file under the name that is tagged as another song is not this one.
  if (const auto hash = ReadTaggedHash(path);
      hash && !job.hash.empty() && UpperAscii(*hash) != UpperAscii(job.hash))
    return report;
  // A file with no hash tag, or a job with no hash, still counts as present.
  report.outcome = SongOutcome::kPresent;
  DescribePresentSong(job, report);
  return report;
}

}  // namespace

Text PlaylistFileName(TextView name) {
  Text cleaned = SanitizeFileName(name);
  for (char& c : cleaned)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // No byte of a double-byte character is a space or a dot, so the ends can be cut bytewise.
  const std::size_t begin = cleaned.find_first_not_of(" .");
  // A name made only of spaces and dots would be "." or "..", or empty; it becomes "playlist".
  if (begin == Text::npos) return "playlist";
  cleaned = cleaned.substr(begin, cleaned.find_last_not_of(" .") - begin + 1);
  // "NAME (99).m3u8.tmp-XXXXXXXX" must fit a file name.
  const std::size_t room = kMaxFileNameBytes - kPlaylistExtension.size() - kTemporaryInfix.size() -
                           kTemporaryLetters - 8;
  // The room is the file-name limit less ".m3u8", ".tmp-", the 8 random letters and 8 more bytes;
  // the cut steps back to a UTF-8 lead byte as in FitFolderName.
  std::string utf8 = AnsiToUtf8(cleaned);
  if (utf8.size() > room) {
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    utf8.resize(end);
    cleaned = Utf8ToAnsi(utf8);
  }
  return cleaned;
}

RunPlanner::RunPlanner(Text directory, bool playlistFolders)
    : directory_(std::move(directory)), playlistFolders_(playlistFolders) {}

const PlaylistPlan& RunPlanner::AddPlaylist(SongTable& table, const std::vector<int>& chosen,
                                            TextView link, TextView name) {
  PlaylistPlan plan;
  plan.link = Text(link);
  plan.name = Text(name);
  // Equal names are told apart as equal song names are: the claim of "NAME.m3u8" in the run's
  // folder gives "NAME (2).m3u8" to the second.
  const Text claimed =
      playlistNames_.Claim(Joined(directory_, PlaylistFileName(name) + Text(kPlaylistExtension)));
  // Drops ".m3u8" and the run folder's prefix: with directory "out" and claim "out/Mix (2).m3u8",
  // Joined gives "out/" and the base is "Mix (2)".
  const Text base = claimed.substr(0, claimed.size() - kPlaylistExtension.size())
                        .substr(Joined(directory_, "").size());
  // With playlist folders the plan is folder "out/Mix (2)" and file "out/Mix (2)/Mix (2).m3u8";
  // without them both sit in "out".
  plan.folder = playlistFolders_ ? Joined(directory_, base) : directory_;
  plan.file = Joined(plan.folder, base + Text(kPlaylistExtension));

  for (const int row : chosen) {
    SongJob job;
    job.row = row;
    job.name = table.GetItemText(row, kColumnName);
    job.hash = table.GetItemText(row, kColumnHash);
    const std::string key = UpperAscii(job.hash);
    // Songs with no hash are never merged; each gets its own job.
    if (!key.empty()) {
      if (const auto known = jobOfHash_.find(key); known != jobOfHash_.end()) {
        // Saved into this playlist's folder by an earlier run, it is present for this one too.
        SongJob& planned = jobs_[known->second];
        // The job keeps its first folder; each other playlist folder is recorded so a file found
        // there also counts.
        if (playlistFolders_ && planned.directory != plan.folder)
          planned.alsoPresentIn.push_back(plan.folder);
        plan.jobs.push_back(known->second);
        continue;
      }
    }
    // Only a new job gets its play-info address; a reused job keeps the one from its first
    // playlist.
    job.playInfoUrl = table.GetItemText(row, kColumnUrl);
    if (playlistFolders_) job.directory = plan.folder;
    if (placer_) {
      const SongPlace place = placer_(table, row, plan);
      if (!place.folder.empty()) job.directory = Joined(plan.folder, place.folder);
      // songPaths_.Claim keeps every song path of the run distinct, across all playlists.
      const Text folder = place.folder.empty() ? plan.folder : job.directory;
      job.path = songPaths_.Claim(SongFilePath(folder, place.name, kLongestNameSuffix));
    } else {
      job.path = songPaths_.Claim(
          SongFilePath(plan.folder, SanitizeFileName(job.name), kLongestNameSuffix));
    }
    // The index is recorded before the push, so it is the new job's position.
    if (!key.empty()) jobOfHash_[key] = jobs_.size();
    plan.jobs.push_back(jobs_.size());
    jobs_.push_back(std::move(job));
  }
  playlists_.push_back(std::move(plan));
  // The returned reference is into playlists_ and may not outlive the next AddPlaylist, which can
  // reallocate it.
  return playlists_.back();
}

std::string PlaylistText(const PlaylistPlan& plan, const std::vector<SongReport>& reports) {
  const std::string folder = fs::path(AnsiToUtf8(plan.file)).parent_path().string();
  std::string text = "#EXTM3U\n";
  for (const std::size_t job : plan.jobs) {
    if (job >= reports.size()) continue;
    const SongReport& report = reports[job];
    if (report.outcome != SongOutcome::kSaved && report.outcome != SongOutcome::kPresent) continue;
    std::string path = AnsiToUtf8(report.path);
    // A line holds one path; a name with a line break in it cannot be listed.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) continue;
    path = RelativePath(path, folder);
    // A line that starts with "#" would be read as a comment.
    if (path.starts_with('#')) path = "./" + path;
    // Rounds to the nearest second: 2500 ms gives 3, 2499 ms gives 2; an unknown length (negative)
    // gives -1.
    const std::int64_t seconds = report.durationMs < 0 ? -1 : (report.durationMs + 500) / 1000;
    const std::string artist = AnsiToUtf8(report.artist);
    const std::string title = AnsiToUtf8(report.title);
    // A title that names its artist already (the service's names often do) is not given it twice.
    std::string label = title;
    // Artist "A" with title "A - B" stays "A - B"; with title "B" it becomes "A - B"; an empty
    // title gives "A", and an empty artist leaves the title alone.
    if (!artist.empty() && !title.starts_with(artist + " - "))
      label = title.empty() ? artist : artist + " - " + title;
    text += "#EXTINF:" + std::to_string(seconds) + "," + OneLine(label) + "\n" + path + "\n";
  }
  return text;
}

bool PlaylistListsSongs(std::string_view text) {
  // Every entry follows the "#EXTM3U" header line, so even the first #EXTINF has a line break
  // before it.
  return text.find("\n#EXTINF:") != std::string_view::npos;
}

std::vector<SongReport> CompletedReports(const std::vector<SongJob>& planned,
                                         const std::vector<std::size_t>& ran,
                                         const std::vector<SongReport>& runReports) {
  std::vector<SongReport> reports(planned.size());
  std::vector<bool> taken(planned.size(), false);
  // `ran` and `runReports` pair up by position; the shorter of the two bounds the loop.
  for (std::size_t k = 0; k < ran.size() && k < runReports.size(); ++k) {
    if (ran[k] >= planned.size()) continue;
    reports[ran[k]] = runReports[k];
    taken[ran[k]] = true;
  }
  for (std::size_t job = 0; job < planned.size(); ++job) {
    if (taken[job]) continue;
    reports[job] = ReportOfFileOnDisk(planned[job]);
  }
  return reports;
}

bool WritePlaylistFile(const std::string& utf8Path, std::string_view text, std::string* why) {
  const auto fail = [&](const std::string& what) {
    if (why != nullptr) *why = "cannot write the playlist " + utf8Path + ": " + what;
    return false;
  };
  std::string temporary;
  int fd = -1;
  // O_EXCL makes each try a fresh file and O_NOFOLLOW refuses a link at the name; only EEXIST
  // leads to another name, up to 100 tries.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(utf8Path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return fail(ErrnoWords(errno));
  }
  if (fd < 0) return fail(ErrnoWords(EEXIST));
  // fsync puts the content on disk before the rename points the final name at it.
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  // errno is saved before close can overwrite it; a failing close after a good write reports
  // close's own error.
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return fail(ErrnoWords(written ? errno : writeError));
  }
  // rename replaces the old file in one step, so readers see either the old text or the new.
  if (::rename(temporary.c_str(), utf8Path.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(temporary.c_str());
    return fail(ErrnoWords(renameError));
  }
  // The new name outlives a crash only once the folder is written.
  const std::string folder = fs::path(utf8Path).parent_path().string();
  // Failing to open the folder is not reported: the playlist has already been written and renamed.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace gedan
