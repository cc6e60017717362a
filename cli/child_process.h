// A child process of orlinctl for one module: its standard output and error captured through
// pipes, its standard input the null device, its exit status.
//
// Each child runs in a process group of its own (POSIX) or a new process group (Windows), so
// a Ctrl-C at the terminal reaches orlinctl alone, which passes it on once to every running
// child (InterruptChildren); each child then cancels its exchange and resets its module as a
// single orlinctl does.
//
// Threads: Start and Finish on the thread that owns the child; InterruptChildren from anywhere,
// a signal handler included.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"

namespace orlin::cli {

struct ChildResult {
  int exitStatus = -1;  // the exit code; 128 + signal when a signal ended it
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // false and the cause when the child cannot be started.
  bool Start(const std::filesystem::path& program, const std::vector<NativeString>& args,
             std::string& error);
  // Reads both streams to their end, then waits for the exit.
  ChildResult Finish();

 private:
  int slot_ = -1;  // in the table InterruptChildren reads
#ifdef _WIN32
  void* process_ = nullptr;
  void* out_ = nullptr;
  void* err_ = nullptr;
#else
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
#endif
};

// The most children that run at once.
inline constexpr int kMostChildren = 16;

// Passes an interrupt on to every running child: the first call tells each child once (a
// child started later is told when it starts); again = true is the second interrupt, which
// ends the children at once. signal: the parent's (SIGPIPE's number for a closed output, which
// the children hear as SIGTERM). Async-signal-safe.
void InterruptChildren(int signal, bool again);
// Forgets an earlier interrupt (for tests running several commands in one process).
void ResetChildInterrupts();

// This program's own executable; empty when it cannot be found.
std::filesystem::path OwnExecutable();

}  // namespace orlin::cli
