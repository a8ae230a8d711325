#include "frontend/shell.h"

#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "text/encoding.h"

extern char** environ;

namespace gedan {

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> owned;
  owned.reserve(arguments.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // glibc's posix_spawnp reports a program that cannot be executed as its result.
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  // Not waited for, but reaped when it ends, so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool OpenAddress(TextView address) {
  return StartProgram("xdg-open", {AnsiToUtf8(address)});
}

}  // namespace gedan
