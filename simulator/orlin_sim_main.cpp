// orlin-sim: the simulated module as a process, on a new pseudo-terminal or a serial device.
#include <signal.h>
#include <sys/stat.h>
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

int ExitCodeFor(ServeEnd end) {
  return end == ServeEnd::kStopped || end == ServeEnd::kClosedByFault ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orlin::sim::CliSettings settings;
  std::string error;
  if (!orlin::sim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), settings,
                                    error)) {
    std::fprintf(stderr, "orlin-sim: %s\nTry 'orlin-sim --help'.\n", error.c_str());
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
    std::printf("%s\n", settings.devicePath.c_str());
    std::fflush(stdout);
    WaitForSignal(signals, [&] { return !serving.load(); });
    server.request_stop();
    server.join();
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
  std::printf("%s\n", port.c_str());
  std::fflush(stdout);
  WaitForSignal(signals, [&] { return !simulator.Serving(); });
  simulator.Stop();
  if (!settings.linkPath.empty()) RemoveLink(port, settings.linkPath);
  return ExitCodeFor(simulator.End());
}
