/*
 * Starts a program with posix_spawn, sending its standard error, and its standard output unless a
 * file is given, into pipes that this process reads. Wait polls both read ends until each reaches
 * end of file or the deadline passes, in which case it kills the child, and then reaps it. The
 * destructor kills and reaps a child that was never waited for, then closes the read ends.
 * FindProgram searches PATH the way a shell does, and Lines splits collected output into whole
 * lines.
 */
#include "support/child_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gedan::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const char* stdoutFile) {
  int outPipe[2];
  int errPipe[2];
  // On failure pid_ stays -1, so started() is false and both Wait and Signal do nothing.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFile != nullptr) {
    // Without O_CREAT the file must already exist; the unused stdout pipe still reaches end of
    // file once its write end is closed below.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into `all`, so `all` must outlive the posix_spawn call.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The write ends have just been closed here, so a read returns 0 once the child's copies are
  // closed too.
  out_ = outPipe[0];
  err_ = errPipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    // Wait reaps the killed child, so no zombie is left behind.
    Wait(1000);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

void ChildProcess::Signal(int number) {
  if (pid_ > 0 && !waited_) ::kill(pid_, number);
}

ChildResult ChildProcess::Wait(int timeoutMs) {
  ChildResult result;
  if (pid_ <= 0 || waited_) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Counts the streams not yet at end of file; setting fd to -1 makes poll skip that stream.
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      ::kill(pid_, SIGKILL);
      break;
    }
    // A timeout or an error such as EINTR goes back to the deadline check.
    if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  waited_ = true;
  // A child killed by SIGINT (2) reports 130, and one killed at the deadline by SIGKILL reports
  // 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const char* stdoutFile) {
  ChildProcess child(program, args, stdoutFile);
  return child.Wait();
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry means the current directory, as in "a::b".
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last newline is dropped, so "a\nb" yields only "a".
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace gedan::testing
