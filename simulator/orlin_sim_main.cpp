// orlin-sim: the simulated module as a process, on a new pseudo-terminal or a serial device.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "line_setup.h"
#include "module_simulator.h"
#include "orlin_version.h"
#include "pty_simulator.h"
#include "sim_cli.h"

namespace {

using orlin::sim::ServeEnd;

// Points linkPath at target; replaces an old symbolic link but never another file.
bool MakeLink(const std::string& target, const std::string& linkPath, std::string& error) {
  struct stat st {};
  if (lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = linkPath + " exists and is not a symbolic link";
      return false;
    }
    unlink(linkPath.c_str());
  }
  if (symlink(target.c_str(), linkPath.c_str()) != 0) {
    error = "cannot make the link " + linkPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Removes the link only if it still points where this process put it.
void RemoveLink(const std::string& target, const std::string& linkPath) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink(linkPath.c_str(), buffer.data(), buffer.size());
  if (n > 0 && std::string(buffer.data(), static_cast<size_t>(n)) == target)
    unlink(linkPath.c_str());
}

// Waits for SIGINT, SIGTERM or SIGHUP, looking every 100 ms whether serving has ended on its own.
template <typename Ended>
void WaitForSignal(const sigset_t& signals, Ended ended) {
  const timespec slice{0, 100'000'000};
  while (!ended()) {
    if (sigtimedwait(&signals, nullptr, &slice) > 0) return;
  }
}

// --daemon: the process that was started waits in Daemonize until the served one says it is
// ready (or ends), then prints the path it got and returns.
int g_readyPipe = -1;
std::string g_pidFile;

// In the parent, does not return: exits 0 with the ready line printed, or with the served
// process's status when that ended before it was ready. In the child, returns true.
bool Daemonize(std::string& error) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    close(ready[0]);
    g_readyPipe = ready[1];
    setsid();  // no terminal of its own: closing the caller's does not end it
    return true;
  }
  close(ready[1]);
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(ready[0], buffer, sizeof buffer);
    if (n > 0) {
      line.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (!line.empty()) {
    std::fputs(line.c_str(), stdout);
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The process ID into the pid file, whole or not at all.
bool WritePidFile(std::string& error) {
  if (g_pidFile.empty()) return true;
  const std::string temporary = g_pidFile + ".tmp" + std::to_string(getpid());
  FILE* file = std::fopen(temporary.c_str(), "wx");
  if (file == nullptr || std::fprintf(file, "%d\n", static_cast<int>(getpid())) < 0 ||
      std::fclose(file) != 0 || std::rename(temporary.c_str(), g_pidFile.c_str()) != 0) {
    error = "cannot write the pid file " + g_pidFile + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// Removes the pid file only if it still names this process.
void RemovePidFile() {
  if (g_pidFile.empty()) return;
  FILE* file = std::fopen(g_pidFile.c_str(), "r");
  if (file == nullptr) return;
  int pid = 0;
  const bool ours = std::fscanf(file, "%d", &pid) == 1 && pid == static_cast<int>(getpid());
  std::fclose(file);
  if (ours) std::remove(g_pidFile.c_str());
}

// The line is served: its path as the first line of standard output (to the waiting caller
// under --daemon, whose standard output then is no longer held).
bool AnnounceReady(const std::string& path, std::string& error) {
  if (!WritePidFile(error)) return false;
  const std::string line = path + "\n";
  if (g_readyPipe < 0) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  if (const int null = open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  const bool written =
      write(g_readyPipe, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(g_readyPipe);
  g_readyPipe = -1;
  return written;
}

int ExitCodeFor(ServeEnd end) {
  return end == ServeEnd::kStopped || end == ServeEnd::kClosedByFault ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orlin::sim::CliSettings settings;
  std::string error;
  if (!orlin::sim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), settings,
                                    error)) {
    std::fprintf(stderr, "orlin-sim: %s (see 'orlin-sim --help')\n", error.c_str());
    return 2;
  }
  if (settings.help) {
    std::fputs(orlin::sim::HelpText().c_str(), stdout);
    return 0;
  }
  if (settings.version) {
    std::printf("orlin-sim %s\n", ORLIN_VERSION);
    return 0;
  }

  // Before any thread is started: only the thread that forks goes on in the child.
  if (settings.daemon && !Daemonize(error)) {
    std::fprintf(stderr, "orlin-sim: %s\n", error.c_str());
    return 1;
  }
  g_pidFile = settings.pidFile;

  // The signals are taken by sigtimedwait below, on this thread alone; threads started later
  // inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);  // the terminal it ran in went away: end as cleanly
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  orlin::sim::SimOptions options = settings.options;
  options.baud = settings.pacing ? settings.baud : 0;
  options.recordHostFrames = false;
  if (settings.trace) {
    options.trace = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  }

  if (!settings.devicePath.empty()) {
    orlin::sim::ModuleSimulator module(options);
    if (!module.StartupError().empty()) {
      std::fprintf(stderr, "orlin-sim: %s\n", module.StartupError().c_str());
      return 1;
    }
    const int fd = orlin::sim::OpenSerialDevice(settings.devicePath, settings.baud, &error);
    if (fd < 0) {
      std::fprintf(stderr, "orlin-sim: %s\n", error.c_str());
      return 1;
    }
    std::atomic<bool> serving{true};
    std::atomic<ServeEnd> end{ServeEnd::kStopped};
    std::jthread server([&](std::stop_token stop) {
      end = module.Serve(fd, orlin::sim::LineKind::kDevice, stop);
      serving = false;
    });
    if (!AnnounceReady(settings.devicePath, error)) {
      std::fprintf(stderr, "orlin-sim: %s\n", error.c_str());
      server.request_stop();
      return 1;
    }
    WaitForSignal(signals, [&] { return !serving.load(); });
    server.request_stop();
    server.join();
    RemovePidFile();
    return ExitCodeFor(end.load());
  }

  orlin::sim::PtySimulator simulator(options);
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "orlin-sim: %s\n", error.c_str());
    return 1;
  }
  const std::string port = simulator.PortPath();
  if (!settings.linkPath.empty() && !MakeLink(port, settings.linkPath, error)) {
    std::fprintf(stderr, "orlin-sim: %s\n", error.c_str());
    return 1;
  }
  if (!AnnounceReady(port, error)) {
    std::fprintf(stderr, "orlin-sim: %s\n", error.c_str());
    simulator.Stop();
    if (!settings.linkPath.empty()) RemoveLink(port, settings.linkPath);
    return 1;
  }
  WaitForSignal(signals, [&] { return !simulator.Serving(); });
  simulator.Stop();
  if (!settings.linkPath.empty()) RemoveLink(port, settings.linkPath);
  RemovePidFile();
  return ExitCodeFor(simulator.End());
}
