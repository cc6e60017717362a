// orlinctl as a child process: its arguments and environment, standard output and error
// captured through pipes (standard error optionally on a pseudo-terminal), its exit status.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pty_simulator.h"

namespace orlin::test {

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

// A file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
// The file holds bytes and nothing else.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// orlinctl against the module simulator on a pseudo-terminal, with a fresh folder for its files.
class ToolOnSimulatorTest : public ::testing::Test {
 protected:
  // From SetUp: a failure to start ends the test before its body.
  void StartSimulator(const sim::SimOptions& options, const std::string& folderPrefix);
  void TearDown() override;

  sim::ModuleSimulator& Module() { return simulator_->Module(); }
  const std::string& Port() const { return simulator_->PortPath(); }
  // The module's frames go out in pieces of pieceBytes, delayMs apart, slow enough for a
  // Ctrl-C to come in the middle; the count of received frames starts again.
  void SlowFrames(size_t pieceBytes, int delayMs);
  // --port <simulator> args...
  std::vector<std::string> Args(std::vector<std::string> args) const;
  // orlinctl --port <simulator> args..., in the tests' environment.
  ToolResult Run(std::vector<std::string> args);

  std::unique_ptr<sim::PtySimulator> simulator_;
  std::filesystem::path dir_;
};

}  // namespace orlin::test
