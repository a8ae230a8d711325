#pragma once

// The folder songs go to when the user names none: the one the window starts with, "抖音歌曲cc"
// in the user's music folder (XDG_MUSIC_DIR of the XDG user directories, else ~/Music), UTF-8.

#include <string>

namespace gedan::cli {

std::string DefaultSongDirectory();

}  // namespace gedan::cli
