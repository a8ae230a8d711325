/*
 * Builds the default song folder: XDG_MUSIC_DIR from user-dirs.dirs under XDG_CONFIG_HOME (else
 * HOME/.config), else HOME/Music, trimmed of trailing slashes, then the fixed song subfolder with
 * a closing slash.
 */
#include "cli/default_directory.h"

#include <cstdlib>
#include <fstream>

namespace gedan::cli {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// XDG_MUSIC_DIR="$HOME/Music" from user-dirs.dirs, with $HOME expanded; empty when absent.
std::string XdgMusicDirectory(const std::string& home) {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_MUSIC_DIR=\"";
  while (std::getline(dirs, line)) {
    if (!line.starts_with(kKey) || !line.ends_with('"')) continue;
    // Strips the key and the closing quote; with HOME /home/a, the line
    // XDG_MUSIC_DIR="$HOME/Music" gives /home/a/Music. The first matching line decides, and a
    // relative value gives empty.
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    if (!value.starts_with('/')) return {};
    return value;
  }
  return {};
}

}  // namespace

std::string DefaultSongDirectory() {
  const std::string home = Environment("HOME");
  std::string music = XdgMusicDirectory(home);
  if (music.empty()) music = home + "/Music";
  while (music.size() > 1 && music.ends_with('/')) music.pop_back();
  return music + "/抖音歌曲cc/";
}

}  // namespace gedan::cli
