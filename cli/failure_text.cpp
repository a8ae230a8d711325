#include "cli/failure_text.h"

#include "catalogue/song_list_failure.h"
#include "cli/messages.h"
#include "download/task_failure_words.h"
#include "frontend/reason_words.h"

namespace gedan::cli {

std::string ReasonText(std::string_view english) {
  return MessagesInChinese() ? ReasonInChinese(english) : std::string(english);
}

std::string SongListFailureText(const SongListResult& result) {
  return ReasonText(SongListFailureWords(result));
}

std::string TaskFailureText(const TaskResult& result) {
  return ReasonText(TaskFailureWords(result));
}

}  // namespace gedan::cli
