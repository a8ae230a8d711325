#pragma once

// The inputs of a download that the user sets in the front end, read anew for every song so
// that a change during a run applies to the songs that follow.
//
//   class WindowSettings : public DownloadSettings {
//     Text Directory() const override { return FromQString(directoryEdit->text()); }
//     bool ExternalMode() const override { return modeCheckBox->isChecked(); }
//   };

#include <utility>

#include "engine/download_engine.h"
#include "text/value.h"

namespace gedan {

class DownloadSettings {
 public:
  virtual ~DownloadSettings() = default;
  // The target directory as the user typed it (internal text); a "/" is added before file names
  // when it does not end with one.
  virtual Text Directory() const = 0;
  // Whether songs are handed to the external helper program instead of being downloaded.
  virtual bool ExternalMode() const = 0;
  // Whether a saved song gets ID3v2 tags (title, artist, album, track, cover, lyrics, hash).
  virtual bool WriteTags() const { return true; }
  // Whether a saved song's lyrics are also written beside it as "name.lrc".
  virtual bool WriteLyrics() const { return false; }
  // Whether the tags carry the song's cover image (fetched from the service for each song).
  virtual bool WriteCover() const { return true; }
  // Whether tags are ID3v2.3 with UTF-16 text, for players that read no v2.4, instead of v2.4.
  virtual bool WriteId3v23() const { return false; }
  // The lowest pace in bytes per second a song's transfer lives with (TaskParam::lowestSpeed): a
  // connection slower than that for a minute is dropped and tried again; 0 turns the rule off.
  // Read once, when a run starts.
  virtual int LowestSpeed() const { return kDefaultLowestSpeed; }
};

// Fixed values, for the terminal front end and the tests.
class FixedDownloadSettings : public DownloadSettings {
 public:
  FixedDownloadSettings(Text directory, bool externalMode, bool writeTags = true,
                        bool writeLyrics = false, bool writeId3v23 = false)
      : directory_(std::move(directory)),
        externalMode_(externalMode),
        writeTags_(writeTags),
        writeLyrics_(writeLyrics),
        writeId3v23_(writeId3v23) {}
  Text Directory() const override { return directory_; }
  bool ExternalMode() const override { return externalMode_; }
  bool WriteTags() const override { return writeTags_; }
  bool WriteLyrics() const override { return writeLyrics_; }
  bool WriteId3v23() const override { return writeId3v23_; }
  int LowestSpeed() const override { return lowestSpeed_; }
  void SetLowestSpeed(int bytesPerSecond) { lowestSpeed_ = bytesPerSecond; }

 private:
  Text directory_;
  bool externalMode_;
  bool writeTags_;
  bool writeLyrics_;
  bool writeId3v23_;
  int lowestSpeed_ = kDefaultLowestSpeed;
};

}  // namespace gedan
