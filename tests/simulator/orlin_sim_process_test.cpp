// orlin-sim as a process: its ready line, a status request over the pty it prints, its trace,
// its signals and exit codes, the link, and serving a given device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_codec.h"
#include "protocol.h"
#include "pty_line.h"
#include "serial_link_hooks.h"
#include "serial_port.h"

#ifndef ORLIN_SIM_EXECUTABLE
#error "ORLIN_SIM_EXECUTABLE must name the orlin-sim binary"
#endif

namespace {

using orlin::test::Exchange;
using orlin::test::kStatusReply;
using orlin::test::kStatusRequest;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Runs the orlin-sim binary as a child process, one launch per object. Stdout comes back over a
// pipe, while stderr goes to a temporary file, so a long trace can't fill a pipe that nobody reads
// and stall the child.
class SimProcess {
 public:
  ~SimProcess() {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal.
    // pid_ is -1 before a launch and again once WaitForExit has reaped the child.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (!errPath_.empty()) fs::remove(errPath_);
  }

  // True means only that the fork worked. If the binary can't be executed, that shows later as
  // exit code 127 from WaitForExit.
  bool Launch(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    char errTemplate[] = "/tmp/orlin-sim-stderr-XXXXXX";
    const int errFd = mkstemp(errTemplate);
    if (errFd < 0) return false;
    errPath_ = errTemplate;
    std::vector<std::string> argv{ORLIN_SIM_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    // Built before the fork, so the child has nothing left to allocate. The pointers refer into
    // argv, which must not change from here on, and execv needs the null entry at the end.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // The copy made by dup2 is not close-on-exec, so the program keeps its stdout while both
      // original pipe ends vanish at the exec.
      dup2(pipeFds[1], STDOUT_FILENO);
      dup2(errFd, STDERR_FILENO);
      execv(raw[0], raw.data());
      // _exit, not exit: the child is a copy of the test process and must not run its exit
      // handlers or flush its buffered output a second time.
      _exit(127);
    }
    // The parent has to drop its own write end, or Stdout would never reach end of file.
    close(pipeFds[1]);
    close(errFd);
    out_ = pipeFds[0];
    return pid_ > 0;
  }

  // The first line on stdout, the ready signal; empty if none came within timeoutMs.
  std::string FirstLine(int timeoutMs = 10000) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Polls in steps of 100 ms so that the deadline is looked at even when the child stays
      // silent.
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      // Reads one byte at a time so that nothing after the newline is consumed and Stdout can
      // still return it. End of file before a newline gives an empty string, even if part of a
      // line had come.
      if (read(out_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line.push_back(c);
    }
    return "";
  }

  // Exit code, or -1 if the process did not end within timeoutMs (it is then killed).
  int WaitForExit(int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG keeps the wait bounded: a blocking waitpid would hang the test on a child that
      // never ends.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the pid may be given to another process, so it is forgotten and the
        // destructor leaves it alone.
        pid_ = -1;
        // Death by signal is reported as 128 plus its number, so SIGKILL (9) gives 137 and can't
        // pass for one of the exit codes 0, 1 and 2 that the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // pid_ stays set here, which leaves the killing and reaping to the destructor.
    return -1;
  }

  // Valid only between a successful Launch and the WaitForExit that reaps the child; outside that
  // span pid_ is -1.
  void Signal(int sig) { kill(pid_, sig); }

  // Reads to end of file, so it blocks until every holder of the write end has closed it. Call it
  // after WaitForExit; it returns whatever FirstLine has not taken.
  std::string Stdout() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
  }

  // Opens the file anew on each call, so it can also be used in a failure message while the child
  // still runs.
  std::string Stderr() const {
    std::ifstream in(errPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string errPath_;
};

class OrlinSimProcessTest : public ::testing::Test {
 protected:
  // The open port belongs to the whole test process, not to the fixture. Closing it here covers
  // tests that an ASSERT ended early.
  void TearDown() override { SerialClose(); }

  bool OpenPort(const std::string& path) {
    if (!SerialOpen(std::wstring(path.begin(), path.end()), 115200)) return false;
    OpenLink(SerialLinkHooks());
    return true;
  }

  // Returns the outcome of the exchange; the module's own verdict arrives separately in result.
  // length goes in as the room in reply (4) and is then read as the number of bytes received. data
  // is left as it was when the exchange fails.
  static int Status(uint8_t& result, Bytes& data) {
    uint8_t reply[4];
    uint16_t length = sizeof reply;
    result = 0;
    const int rc = Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 1000);
    if (rc == 0) data.assign(reply, reply + length);
    return rc;
  }
};

// The list is kept by hand: a new option is covered only once its flag is added here.
TEST_F(OrlinSimProcessTest, HelpDocumentsEveryOption) {
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--help"}));
  EXPECT_EQ(sim.WaitForExit(), 0);
  const std::string help = sim.Stdout();
  for (const char* flag : {"--link",
                           "--device",
                           "--baud",
                           "--no-pacing",
                           "--trace",
                           "--db",
                           "--max-users",
                           "--allow-duplicates",
                           "--enroll-ms",
                           "--verify-ms",
                           "--face-states",
                           "--data-frame-size",
                           "--stray-bytes",
                           "--bad-check-every",
                           "--split",
                           "--no-reply",
                           "--force-result",
                           "--extra-note",
                           "--oversized-frame",
                           "--close-after",
                           "--trailing-data-reply",
                           "--daemon",
                           "--pid-file",
                           "--help",
                           "--version"})
    EXPECT_NE(help.find(flag), std::string::npos) << flag;
}

TEST_F(OrlinSimProcessTest, ABadCommandLineExitsWithTwo) {
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--max-users", "lots"}));
  EXPECT_EQ(sim.WaitForExit(), 2);
  EXPECT_NE(sim.Stderr().find("--max-users"), std::string::npos);
}

TEST_F(OrlinSimProcessTest, ServesAPtyTracesTheFramesAndEndsOnSigint) {
  // The process id in the name keeps test runs that share the temporary directory apart.
  const fs::path link = fs::temp_directory_path() / ("orlin-sim-link-" + std::to_string(getpid()));
  fs::remove(link);
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--trace", "--link", link.string()}));
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty()) << sim.Stderr();
  EXPECT_EQ(fs::read_symlink(link).string(), port);

  ASSERT_TRUE(OpenPort(link.string())) << SerialLastError();
  uint8_t result = 0xFF;
  Bytes data;
  ASSERT_EQ(Status(result, data), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(data, Bytes{0x00});
  SerialClose();

  sim.Signal(SIGINT);
  EXPECT_EQ(sim.WaitForExit(), 0);
  const std::string trace = sim.Stderr();
  // In both frames the last byte is the XOR of those after EF AA: for the reply 00^00^03^11^00^00
  // = 12. Its three payload bytes are the command (11), the result (00) and the status byte (00)
  // that Status returned above.
  EXPECT_NE(trace.find("host> EF AA 11 00 00 11\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("sim<  EF AA 00 00 03 11 00 00 12\n"), std::string::npos) << trace;
  // symlink_status looks at the link itself. Following it would report a link left behind as
  // missing, because its target is gone with the process.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));  // the link went with the process
}

TEST_F(OrlinSimProcessTest, EndsOnSigtermAndTakesFaultFlags) {
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--force-result", "0x11=5"}));
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty()) << sim.Stderr();
  ASSERT_TRUE(OpenPort(port)) << SerialLastError();
  uint8_t result = 0;
  Bytes data;
  // The forced result travels in an ordinary reply, so the exchange itself succeeds and only
  // result shows the 5.
  ASSERT_EQ(Status(result, data), 0);
  EXPECT_EQ(result, DEV_UNKNOWN_ERROR);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitForExit(), 0);
}

TEST_F(OrlinSimProcessTest, ClosingTheLineByFaultEndsTheProcess) {
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--close-after", "4"}));
  const std::string port = sim.FirstLine();
  ASSERT_FALSE(port.empty()) << sim.Stderr();
  ASSERT_TRUE(OpenPort(port)) << SerialLastError();
  uint8_t result = 0;
  Bytes data;
  // The host must see a broken line, not a timeout. The process then ends by itself with code 0,
  // with no signal sent.
  EXPECT_EQ(Status(result, data), SDK_ERR_IO);
  EXPECT_EQ(sim.WaitForExit(), 0);
}

TEST_F(OrlinSimProcessTest, ADatabaseItCannotReadStopsItAtOnce) {
  const fs::path db =
      fs::temp_directory_path() / ("orlin-sim-bad-db-" + std::to_string(getpid()) + ".json");
  { std::ofstream(db) << "{broken"; }
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--db", db.string()}));
  EXPECT_EQ(sim.WaitForExit(), 1);
  EXPECT_NE(sim.Stderr().find(db.string()), std::string::npos);
  fs::remove(db);
}

// The test plays the host on the master side of a pty whose terminal side orlin-sim serves.
TEST_F(OrlinSimProcessTest, ServesAGivenDevice) {
  std::string name;
  const int master = orlin::test::OpenPtyMaster(name);
  ASSERT_GE(master, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(master, &tio), 0);
  // Frames are binary: without raw mode the terminal layer could echo them or translate bytes such
  // as carriage return and newline.
  cfmakeraw(&tio);
  ASSERT_EQ(tcsetattr(master, TCSANOW, &tio), 0);

  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--device", name, "--baud", "57600"}));
  ASSERT_EQ(sim.FirstLine(), name) << sim.Stderr();

  EXPECT_EQ(Exchange(master, kStatusRequest, kStatusReply.size()), kStatusReply);
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.WaitForExit(), 0);
  // The master stays open until the process has exited, since closing it earlier would hang up the
  // line being served.
  close(master);
}

// --daemon returns once the link is there: a command right after it finds the module.
TEST_F(OrlinSimProcessTest, DaemonReturnsOnceTheLinkServes) {
  const std::string base =
      (fs::temp_directory_path() / ("orlin-sim-daemon-" + std::to_string(getpid()))).string();
  const fs::path link = base + ".link";
  const fs::path pidFile = base + ".pid";
  fs::remove(link);
  fs::remove(pidFile);
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--daemon", "--link", link.string(), "--pid-file", pidFile.string()}));
  // This is the end of the launching command only. The daemon is another process that SimProcess
  // does not track, so the test has to end it through the pid file.
  EXPECT_EQ(sim.WaitForExit(), 0) << sim.Stderr();
  const std::string port = sim.Stdout();  // to its end: the daemon holds no standard output
  ASSERT_FALSE(port.empty()) << sim.Stderr();
  EXPECT_EQ(fs::read_symlink(link).string() + "\n", port);

  ASSERT_TRUE(OpenPort(link.string())) << SerialLastError();
  uint8_t result = 0xFF;
  Bytes data;
  EXPECT_EQ(Status(result, data), 0);
  SerialClose();

  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  // pid is 0 if the file is missing or holds no number, and kill with 0 would signal the test's
  // own process group.
  ASSERT_GT(pid, 0);
  // Not a child of the test: its end is seen through a process descriptor.
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(handle, 0) << std::strerror(errno);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  pollfd ended{handle, POLLIN, 0};
  // A process descriptor becomes readable when its process ends, so 1 means ended and 0 means the
  // ten seconds ran out. The files are checked only after that, as the daemon removes them on its
  // way out.
  EXPECT_EQ(poll(&ended, 1, 10000), 1);
  close(handle);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(pidFile));
}

// A line it cannot set up fails the command that started it, with the reason.
TEST_F(OrlinSimProcessTest, DaemonThatCannotServeFailsAtOnce) {
  const fs::path taken =
      fs::temp_directory_path() / ("orlin-sim-taken-" + std::to_string(getpid()));
  { std::ofstream(taken) << "a file"; }
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--daemon", "--link", taken.string()}));
  // The launching command itself must report the failure. The empty stdout matters too, because a
  // line there is the ready signal.
  EXPECT_EQ(sim.WaitForExit(), 1);
  EXPECT_EQ(sim.Stdout(), "");
  EXPECT_NE(sim.Stderr().find("is not a symbolic link"), std::string::npos) << sim.Stderr();
  fs::remove(taken);
}

}  // namespace
