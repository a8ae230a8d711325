/*
 * Gives glibc's English, locale-independent words for an errno value, else "error N".
 */
#include "text/errno_words.h"

#include <cstring>

namespace gedan {

std::string ErrnoWords(int error) {
  if (const char* words = strerrordesc_np(error)) return words;
  return "error " + std::to_string(error);
}

}  // namespace gedan
