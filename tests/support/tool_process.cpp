/*
 * Runs the orlinctl binary as a child process and collects its output and exit status, on its own
 * or against a simulator. ToolProcess goes from Start through optional line reads and signals to
 * Finish, which drains both streams and reaps the child; RunTool does this in one call. The
 * fixture adds the simulator's port to the arguments and a folder for each test. The process id
 * and the two descriptors are the shared state, and -1 marks one that is no longer there.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#ifndef ORLINCTL_EXECUTABLE
#error "ORLINCTL_EXECUTABLE must name the orlinctl binary"
#endif

extern char** environ;

namespace orlin::test {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A closing line break adds no empty line, while an unfinished last line is kept: "a\n\nb" gives
  // "a", "" and "b".
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ToolEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // The developer's own port and locale must not reach the tool, or results would differ between
    // machines. Every LC_ variable goes, but LANGUAGE stays, as the match includes the equals
    // sign.
    if (entry.rfind("ORLIN_PORT=", 0) == 0 || entry.rfind("LC_", 0) == 0 ||
        entry.rfind("LANG=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("LC_ALL=C.UTF-8");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::filesystem::path FreshTestFolder(const std::string& prefix) {
  // The process id keeps parallel runs apart and the test name keeps tests apart. It needs a
  // running test, since current_test_info() is null outside one.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (prefix + std::to_string(getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void ToolOnSimulatorTest::StartSimulator(const sim::SimOptions& options,
                                         const std::string& folderPrefix) {
  simulator_ = std::make_unique<sim::PtySimulator>(options);
  std::string error;
  ASSERT_TRUE(simulator_->Start(&error)) << error;
  dir_ = FreshTestFolder(folderPrefix);
}

void ToolOnSimulatorTest::TearDown() {
  if (simulator_) simulator_->Stop();
  // dir_ is set only once the simulator has started, so after a failed start there is no folder to
  // remove.
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void ToolOnSimulatorTest::SlowFrames(size_t pieceBytes, int delayMs) {
  sim::FaultSwitches slow;
  slow.splitPieceBytes = pieceBytes;
  slow.splitDelayMs = delayMs;
  Module().SetFaults(slow);
  // Frames from before the switch are forgotten, so a test counts only those sent while the line
  // is slow.
  Module().ClearReceivedFrames();
}

std::vector<std::string> ToolOnSimulatorTest::Args(std::vector<std::string> args) const {
  args.insert(args.begin(), {"--port", Port()});
  return args;
}

ToolResult ToolOnSimulatorTest::Run(std::vector<std::string> args) {
  return RunTool(Args(std::move(args)), ToolEnvironment());
}

std::vector<std::string> ToolResult::OutLines() const { return SplitLines(out); }
std::vector<std::string> ToolResult::ErrLines() const { return SplitLines(err); }

ToolProcess::~ToolProcess() {
  // Finish sets pid_ to -1, so only a child that was never finished is killed here. The waitpid
  // keeps it from staying a zombie.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool ToolProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        bool stderrOnTerminal) {
  int outPipe[2];
  // Close-on-exec keeps these descriptors out of the tool; the copies dup2 makes in the child do
  // not carry the flag. A stray write end in a child would hold back end-of-file.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
  int errRead = -1;
  int errWrite = -1;
  if (stderrOnTerminal) {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    errRead = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (errRead < 0 || grantpt(errRead) != 0 || unlockpt(errRead) != 0) return false;
    const char* name = ptsname(errRead);
    if (name == nullptr) return false;
    errWrite = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (errWrite < 0) return false;
    // The bar's carriage returns arrive as they were written.
    termios tio{};
    if (tcgetattr(errWrite, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(errWrite, TCSANOW, &tio);
    }
  } else {
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return false;
    errRead = errPipe[0];
    errWrite = errPipe[1];
  }

  // Everything the child needs is made before fork: the test process has threads.
  std::vector<std::string> argv{ORLINCTL_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> rawArgs;
  // These pointers lead into argv's strings, so argv must not change until the child has been
  // forked. The null entry ends the list for execve.
  for (std::string& a : argv) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  std::vector<char*> rawEnv;
  for (std::string& e : envCopy) rawEnv.push_back(e.data());
  rawEnv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errWrite, STDERR_FILENO);
    execve(rawArgs[0], rawArgs.data(), rawEnv.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and the caller sees status 127.
    _exit(127);
  }
  // The parent gives up its write ends; while it held one, reading out_ would never reach
  // end-of-file.
  close(outPipe[1]);
  close(errWrite);
  out_ = outPipe[0];
  err_ = errRead;
  return pid_ > 0;
}

void ToolProcess::Signal(int signal) {
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (pid_ > 0) kill(pid_, signal);
}

std::string ToolProcess::ReadOutputLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pendingOut_.find('\n') == std::string::npos && out_ >= 0 &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd fd = {out_, POLLIN, 0};
    // Waits in steps of 50 ms, so the deadline is noticed even when the tool stays silent.
    if (poll(&fd, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n > 0)
      pendingOut_.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  const size_t end = pendingOut_.find('\n');
  // A timeout, the end of output and an empty line all return an empty string. A partial line
  // stays pending for the next call or for Finish.
  if (end == std::string::npos) return {};
  std::string line = pendingOut_.substr(0, end);
  pendingOut_.erase(0, end + 1);
  return line;
}

void ToolProcess::CloseOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

ToolResult ToolProcess::Finish(int timeoutMs) {
  ToolResult result;
  // Output read ahead by ReadOutputLine comes first. Lines it already returned are not repeated in
  // the result.
  result.out = std::move(pendingOut_);
  pendingOut_.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = out_ >= 0;
  bool errOpen = err_ >= 0;
  bool exited = false;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // poll ignores an entry with a negative descriptor and reports no events for it, so a stream
    // that has ended drops out.
    pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
    poll(fds, 2, 50);
    char buffer[8192];
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data is read as well, as only that read shows that the stream has ended.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of a pipe, or EIO on the terminal once the child has gone.
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
    if (!exited && waitpid(pid_, &status, WNOHANG) == pid_) exited = true;
    // A terminal keeps no end-of-file of its own: once the child is gone, what it wrote
    // has been read when a poll finds nothing more.
    if (exited && errOpen && !outOpen && fds[1].revents == 0) errOpen = false;
    // The exit alone is not enough, since output may still wait in a pipe after the child has
    // gone.
    if (exited && !outOpen && !errOpen) break;
  }
  if (!exited) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    // Past the deadline the child is killed; -1 cannot be mistaken for a real exit status, which
    // is 0 to 255.
    result.exitStatus = -1;
  } else {
    // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137. The killed flag tells
    // that apart from a plain exit with 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.killed = !WIFEXITED(status);
  }
  pid_ = -1;
  return result;
}

ToolResult RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  ToolProcess process;
  if (!process.Start(args, env)) return {};
  return process.Finish();
}

}  // namespace orlin::test
