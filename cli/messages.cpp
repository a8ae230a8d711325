#include "cli/messages.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace gedan::cli {
namespace {

// The folder of the running program; empty when it cannot be told.
std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// The catalogues: the build tree keeps them in "locale" beside the program, an installation under
// the data folder, found from the program's own folder so that any prefix works.
std::string CatalogueFolder() {
  const std::filesystem::path folder = ProgramFolder();
  if (folder.empty()) return GEDAN_INSTALLED_LOCALE_DIR;
  std::error_code error;
  if (std::filesystem::is_directory(folder / "locale", error)) return folder / "locale";
  return (folder / GEDAN_LOCALE_DIR_FROM_PROGRAM).lexically_normal();
}

// The locale the environment names for messages, as setlocale reads it.
const char* WantedMessageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

}  // namespace

void UseUserLanguage() {
  // Only messages and characters follow the locale: numbers keep their decimal point.
  std::setlocale(LC_CTYPE, "");
  if (std::setlocale(LC_MESSAGES, "") == nullptr) {
    // The user's locale is not installed (a minimal system without zh_CN.UTF-8 generated): its
    // language is still wanted. gettext reads LANGUAGE under any locale but C itself.
    const char* wanted = WantedMessageLocale();
    if (wanted != nullptr && std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr)
      ::setenv("LANGUAGE", wanted, 0);
  }
  const std::string folder = CatalogueFolder();
  ::bindtextdomain(kTextDomain, folder.c_str());
  // Everything gedan-cli writes is UTF-8, whatever charset the locale names.
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
  ::textdomain(kTextDomain);
}

bool MessagesInChinese() {
  // The catalogue's own name for the language its messages are in.
  return std::string_view(_("English")) == "简体中文";
}

}  // namespace gedan::cli
