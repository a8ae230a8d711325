#include "cli/failure_text.h"

#include "catalogue/song_list_failure.h"
#include "download/task_failure_words.h"

namespace gedan::cli {

std::string SongListFailureText(const SongListResult& result) {
  return SongListFailureWords(result);
}

std::string TaskFailureText(const TaskResult& result) {
  return TaskFailureWords(result);
}

}  // namespace gedan::cli
