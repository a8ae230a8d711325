#pragma once

// A program of the project run as a child process, as a user runs it: its standard output and
// error collected, signals sent to it while it runs.
//
//   ChildProcess child(GEDAN_CLI_PATH, {"download", link, "-d", dir});
//   child.Signal(SIGINT);
//   ChildResult result = child.Wait();   // exit code (128 + signal when killed), out, err

#include <string>
#include <vector>

#include <sys/types.h>

namespace gedan::testing {

struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // With `stdoutFile`, the child's standard output goes to that file (opened for writing)
  // instead of being collected.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const char* stdoutFile = nullptr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int number);
  // Reads both streams until the child closes them (at most `timeoutMs`, then it is killed) and
  // reaps it.
  ChildResult Wait(int timeoutMs = 120000);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool waited_ = false;
};

// Starts, waits and returns in one go.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const char* stdoutFile = nullptr);

// The full path of a program found on PATH, as a shell finds it; empty when there is none. Tests
// that check against programs outside the project skip when they are not installed.
std::string FindProgram(const std::string& name);

// The lines of a child's output, each without its line break (a last line without one is left
// out, as it is not yet whole).
std::vector<std::string> Lines(const std::string& text);

}  // namespace gedan::testing
