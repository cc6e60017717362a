/*
 * Opens a pseudo-terminal pair, serves the module on the master side from a background thread and
 * keeps the terminal side open until Stop. The atomics serving_ and end_ carry the outcome from
 * that thread to its readers. A failed step in Start closes the descriptors opened before it.
 */
#include "pty_simulator.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_setup.h"

namespace orlin::sim {
namespace {

bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

PtySimulator::PtySimulator(SimOptions options) : module_(std::move(options)) {}

PtySimulator::~PtySimulator() { Stop(); }

bool PtySimulator::Start(std::string* error) {
  Stop();
  const std::string refused = module_.StartupError();
  if (!refused.empty()) {
    if (error != nullptr) *error = refused;
    return false;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return Fail(error, "cannot create a pseudo-terminal");
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    const bool failed = Fail(error, "cannot unlock the pseudo-terminal");
    ::close(master);
    return failed;
  }
  const int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (terminal < 0) {
    Fail(error, std::string("cannot open ") + name);
    ::close(master);
    return false;
  }
  if (!MakeRawLine(terminal, 0, error)) {
    ::close(terminal);
    ::close(master);
    return false;
  }
  terminalFd_ = terminal;
  portPath_ = name;
  // Set before the thread exists; set afterwards, it could overwrite the false of a Serve that
  // ended at once.
  serving_ = true;
  thread_ = std::jthread([this, master](std::stop_token stop) {
    // Stored before serving_ turns false, so a reader that sees false finds the final reason here.
    end_ = module_.Serve(master, LineKind::kPtyMaster, stop);
    serving_ = false;
  });
  return true;
}

void PtySimulator::Stop() {
  // The thread stays joinable after serving ended on its own, so it is joined here in that case
  // too.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  serving_ = false;
  if (terminalFd_ >= 0) {
    ::close(terminalFd_);
    terminalFd_ = -1;
  }
}

}  // namespace orlin::sim
