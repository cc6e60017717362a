// orlinctl as a child process: its arguments and environment, standard output and error
// captured through pipes (standard error optionally on a pseudo-terminal), its exit status.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orlin::cli::test {

struct ToolResult {
  int exitStatus = -1;  // the exit code; 128 + signal when killed; -1 when it did not end in time
  bool killed = false;  // ended by a signal rather than an exit
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;
};

class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Starts orlinctl with args. env holds the whole environment ("NAME=value"); ORLIN_PORT is
  // not passed on unless given there. stderrOnTerminal: standard error is a pseudo-terminal.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             bool stderrOnTerminal = false);
  void Signal(int signal);
  // The next line of standard output (without '\n'), waiting at most timeoutMs; empty when none.
  std::string ReadOutputLine(int timeoutMs = 30000);
  // Closes the reading end of standard output, as `| head -1` does once it has its line.
  void CloseOutput();
  // Reads both streams to their end and waits for the exit; kills the process after timeoutMs.
  ToolResult Finish(int timeoutMs = 60000);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pendingOut_;  // read by ReadOutputLine beyond its line
};

// Start and Finish in one.
ToolResult RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// Lines of text without their '\n' ('\r' kept).
std::vector<std::string> SplitLines(const std::string& text);

// The test's own environment without ORLIN_PORT and the locale's variables, in a UTF-8 locale,
// and then extra.
std::vector<std::string> ToolEnvironment(const std::vector<std::string>& extra = {});

// An empty folder under the temporary directory named after prefix, the process and the
// running test.
std::filesystem::path FreshTestFolder(const std::string& prefix);

}  // namespace orlin::cli::test
