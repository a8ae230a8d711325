// Looking a song up in the archive and in the tags of the files already on the disk.

#include "download/present_songs.h"

#include <sys/stat.h>

#include "download/song_tags.h"
#include "text/ascii.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// Appends a slash unless the text is empty or already ends with one: "music" gives "music/", while
// "" stays "" so that ArchivedCopy can still tell that no folder was given.
Text Folder(TextView directory) {
  Text folder(directory);
  if (!folder.empty() && !folder.ends_with('/')) folder += '/';
  return folder;
}

}  // namespace

bool HoldsAnotherSong(const std::string& utf8Path, const Text& hash, SongArchive* archive) {
  struct stat info {};
  // With no hash, no file at the path, or something other than a regular file there, nothing is
  // known against the song, so it does not count as another one.
  if (hash.empty() || ::stat(utf8Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Both sides are lower-cased before comparing, so a hash that differs only in letter case is the
  // same song.
  const std::string mine = LowerAscii(std::string(hash));
  if (archive != nullptr) {
    // A record in the archive settles it; the file's tag is read only when the archive has no row
    // for this path.
    if (const auto recorded = archive->HashAt(utf8Path)) return LowerAscii(*recorded) != mine;
  }
  if (const auto tagged = ReadTaggedHash(utf8Path)) return LowerAscii(*tagged) != mine;
  return false;
}

std::optional<ArchivedSong> ArchivedCopy(SongArchive* archive, const SongJob& job,
                                         TextView runDirectory) {
  // The job's own folder wins; the run's folder is used only when the job names none.
  const TextView directory = job.directory.empty() ? runDirectory : TextView(job.directory);
  const std::string folder = AnsiToUtf8(Folder(directory));
  if (archive == nullptr || job.hash.empty() || folder.empty()) return std::nullopt;
  std::optional<ArchivedSong> song = archive->FindPresent(job.hash, folder);
  for (const Text& other : job.alsoPresentIn) {
    // The job's own folder is asked first, and the other folders are tried only until one of them
    // has a record.
    if (song) break;
    song = archive->FindPresent(job.hash, AnsiToUtf8(Folder(other)));
  }
  return song;
}

void DescribePresentSong(const SongJob& job, SongReport& report) {
  const std::string path = AnsiToUtf8(report.path);
  report.durationMs = AudioLengthMs(path);
  // The tag's names are preferred; the names taken apart from the row are used only when the file
  // has no readable tag.
  if (const auto tagged = ReadTaggedNames(path)) {
    report.artist = tagged->artist;
    report.title = tagged->title;
  } else {
    const SongTags names = TagsFromRow(job.name);
    report.artist = names.artist;
    report.title = names.title;
  }
}

}  // namespace gedan
