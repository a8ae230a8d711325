#pragma once

// The window's download button, wired to the core: the checked songs of the window's table go
// through `session` into the directory of 编辑框2, or to the external program when 选择框1 is
// checked; both are read anew for every song.
//
//   ConnectDownloads(window, ProgramDownloads());
//
// Closing the window stops a song still downloading (its ".part" file stays for the next run), so
// the program ends at once rather than after the song.

#include "download/download_task.h"
#include "frontend/user_settings.h"

namespace gedan {

class MainWindow;

// The window's controls as the download reads them; GUI thread only.
class WindowSettings : public DownloadSettings {
 public:
  explicit WindowSettings(const MainWindow& window) : window_(window) {}
  Text Directory() const override;
  bool ExternalMode() const override;
  bool WriteTags() const override;    // the remembered option "tags"
  bool WriteLyrics() const override;  // the remembered option "lrc"
  bool WriteId3v23() const override;  // the remembered option "id3v23"

 private:
  const MainWindow& window_;
};

void ConnectDownloads(MainWindow& window, DownloadSession& session);

}  // namespace gedan
