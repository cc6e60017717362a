// The serial port on POSIX: a tty file descriptor in raw mode.
//
// The descriptor stays non-blocking for its whole life; reads and writes wait in poll(), which
// also watches a wake pipe, so that a close can break them out of any wait.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include "arbitrary_baud.h"
#include "baud_rates.h"
#include "port_backend.h"
#include "port_claims_posix.h"
#include "port_gate.h"
#include "poll_wait.h"
#include "port_path.h"
#include "serial_port.h"

std::atomic<SerialHandle> g_hComm{-1};

namespace {

using orlin::serial::PortGate;
using orlin::serial::PortUse;
using Clock = orlin::serial::WaitClock;

PortGate g_gate;
// Both ends of the wake pipe of the open port; a close writes one byte into it.
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

// What the open port was opened by, to tell when the path stops naming it, and our lock file.
// Written by the open and close only (under the lifecycle lock); read by LineLost, which the
// same lock serialises with them.
std::string g_openPath;
dev_t g_openDevice = 0;
std::vector<std::string> g_lockFiles;
// Set by a hook call that met a hang-up or a line error.
std::atomic<bool> g_lineFailed{false};

// The lock file of a port that is still open when the process ends goes with it.
std::mutex g_exitMutex;
std::vector<std::string> g_exitLockFiles;
void RemoveLockAtExit() {
  std::lock_guard<std::mutex> lock(g_exitMutex);
  orlin::serial::RemoveLockFiles(g_exitLockFiles);
}

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Raw 8N1, receiver on, modem-control lines ignored, no flow control of either kind.
void MakeRaw(termios& tio) {
  cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
#ifdef CIBAUD
  // A separate input rate left behind by another program would outlive our rate.
  tio.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
#endif
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  // One byte satisfies a read, so an empty non-blocking read says EAGAIN, and 0 means hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

bool IsRaw(const termios& tio) {
  bool ok = (tio.c_cflag & CSIZE) == CS8 && (tio.c_cflag & (PARENB | CSTOPB)) == 0 &&
            (tio.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL) &&
            (tio.c_iflag & (IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | ICRNL)) == 0 &&
            (tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (tio.c_oflag & OPOST) == 0;
#ifdef CRTSCTS
  ok = ok && (tio.c_cflag & CRTSCTS) == 0;
#endif
  return ok;
}

// Applies the line settings and reads them back; the rate must be exactly the one asked for.
bool ConfigureLine(int fd, int baudRate, std::string& error) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    error = SystemError("not a serial port", errno);
    return false;
  }
  MakeRaw(tio);
  const std::optional<speed_t> standard = StandardSpeed(baudRate);
  if (standard && (cfsetospeed(&tio, *standard) != 0 || cfsetispeed(&tio, *standard) != 0)) {
    error = "the baud rate " + std::to_string(baudRate) + " is refused";
    return false;
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    error = SystemError("the driver refused the line settings", errno);
    return false;
  }
  if (!standard && !orlin::serial::SetArbitraryBaud(fd, static_cast<uint32_t>(baudRate))) {
    error = "the driver refused the baud rate " + std::to_string(baudRate);
    return false;
  }

  // tcsetattr succeeds when any part of the change was taken; check each part.
  termios applied{};
  if (tcgetattr(fd, &applied) != 0) {
    error = SystemError("cannot read the line settings back", errno);
    return false;
  }
  if (!IsRaw(applied)) {
    error = "the driver did not take the line settings (8N1, raw, no flow control)";
    return false;
  }
  const bool rateHolds =
      standard ? cfgetospeed(&applied) == *standard && cfgetispeed(&applied) == *standard
               : orlin::serial::ReadArbitraryBaud(fd) == static_cast<uint32_t>(baudRate);
  if (!rateHolds) {
    error = "the driver did not take the baud rate " + std::to_string(baudRate);
    return false;
  }
  return true;
}

// DTR and RTS low. A device without modem lines (a pseudo-terminal) refuses the request; that
// is no reason to fail the open.
bool DropModemLines(int fd, std::string& error) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) == 0) return true;
  if (errno == ENOTTY || errno == EINVAL || errno == ENOTSUP) return true;
  error = SystemError("cannot drop DTR and RTS", errno);
  return false;
}

// Undoes a partial open, exclusive mode included, so the port is free for others again.
void Release(int fd) {
  ioctl(fd, TIOCNXCL);
  close(fd);
}

}  // namespace

bool orlin::serial::backend::MakeWakePipe(int ends[2]) {
  if (pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0 || fcntl(ends[i], F_SETFL, O_NONBLOCK) != 0) {
      close(ends[0]);
      close(ends[1]);
      return false;
    }
  }
  return true;
}

namespace {

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

SerialOpenError BusyError(const std::string& path,
                          const std::vector<orlin::serial::Claimant>& holders) {
  std::string who;
  for (size_t i = 0; i < holders.size() && i < 3; ++i)
    who += (i == 0 ? "" : ", ") + orlin::serial::Describe(holders[i]);
  if (who.empty()) {
    return {
        OpenFailure::kBusy, path + " is in use by another program",
        "Close the program that uses it (terminal programs such as minicom hold it), then try again."};
  }
  return {OpenFailure::kBusy, path + " is in use by another program: " + who,
          "Close " +
              (holders.size() == 1 ? std::string("that program") : std::string("those programs")) +
              " first (or end it: kill " + std::to_string(holders.front().pid) +
              "), then try again."};
}

SerialOpenError OpenError(const std::string& path, int cause) {
  const std::string what = SystemError("cannot open " + path, cause);
  switch (cause) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return {OpenFailure::kNoSuchPort, what, {}};
    case EACCES:
    case EPERM: {
      std::string groupNote;
      std::string remedy;
      orlin::serial::DescribeAccess(path, groupNote, remedy);
      return {OpenFailure::kNoAccess, what + groupNote, remedy};
    }
    case EBUSY: {
      struct stat st {};
      const bool known = stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
      return BusyError(path, known ? orlin::serial::ProcessesHolding(st.st_rdev)
                                   : std::vector<orlin::serial::Claimant>{});
    }
    default:
      return {OpenFailure::kOther, what, {}};
  }
}

}  // namespace

bool orlin::serial::backend::OpenPort(const std::wstring& portName, int baudRate,
                                      SerialOpenError& error) {
  std::string path;
  if (!orlin::serial::PosixPortPath(portName, PATH_MAX - 1, path, error.cause)) {
    error.kind = portName.empty() ? OpenFailure::kNoSuchPort : OpenFailure::kOther;
    return false;
  }
  const std::string device = Resolved(path);
  if (const std::optional<Claimant> claim = LockClaim(path, device)) {
    error.kind = OpenFailure::kBusy;
    DescribeClaim(path, *claim, error.cause, error.remedy);
    return false;
  }

  // Non-blocking, so the open does not wait for carrier; it stays so for poll-driven I/O.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int cause = errno;
    error = OpenError(path, cause);
    // A bare name means a device under /dev; the file of that name here (a simulator's link)
    // was probably meant.
    struct stat here {};
    if (cause == ENOENT && portName.find(L'/') == std::wstring::npos &&
        path.rfind("/dev/", 0) == 0 && lstat(path.substr(5).c_str(), &here) == 0) {
      const std::string local = "./" + path.substr(5);
      error.cause += "; did you mean " + local + "?";
      error.remedy = "A name without '/' is a device under /dev: give " + local +
                     " for the file in the current folder.";
    }
    return false;
  }
  struct stat opened {};
  if (!isatty(fd) || fstat(fd, &opened) != 0) {
    error = {OpenFailure::kNotSerialPort, path + " is not a serial port",
             "Choose a serial device (orlinctl ports lists them)."};
    close(fd);
    return false;
  }
  // The lock that terminal programs take as well; tried before TIOCEXCL so that a port in use
  // by another program is left exactly as it was.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    close(fd);
    error =
        cause == EWOULDBLOCK
            ? BusyError(path, ProcessesHolding(opened.st_rdev))
            : SerialOpenError{OpenFailure::kOther, SystemError("cannot lock " + path, cause), {}};
    return false;
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    error = {OpenFailure::kOther, SystemError("cannot take " + path + " exclusively", errno), {}};
    close(fd);
    return false;
  }
  std::string lineError;
  if (!ConfigureLine(fd, baudRate, lineError) || !DropModemLines(fd, lineError)) {
    error = {lineError.rfind("not a serial port", 0) == 0 ? OpenFailure::kNotSerialPort
                                                          : OpenFailure::kLine,
             path + ": " + lineError, "Choose another baud rate, or check the adapter's driver."};
    Release(fd);
    return false;
  }
  tcflush(fd, TCIOFLUSH);  // what is left over from before the open; the result does not matter

  int wake[2];
  if (!orlin::serial::backend::MakeWakePipe(wake)) {
    error = {OpenFailure::kOther, SystemError("cannot create the wake pipe", errno), {}};
    Release(fd);
    return false;
  }
  std::optional<Claimant> raced;
  const std::vector<std::string> lockFiles = WriteLockFiles(path, device, raced);
  if (raced) {
    error.kind = OpenFailure::kBusy;
    DescribeClaim(path, *raced, error.cause, error.remedy);
    close(wake[0]);
    close(wake[1]);
    Release(fd);
    return false;
  }
  {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(RemoveLockAtExit); });
    std::lock_guard<std::mutex> lock(g_exitMutex);
    g_exitLockFiles = lockFiles;
  }
  g_lockFiles = lockFiles;
  g_openPath = path;
  g_openDevice = opened.st_rdev;
  g_lineFailed.store(false);
  g_wakeRead.store(wake[0]);
  g_wakeWrite.store(wake[1]);
  g_hComm.store(fd);
  return true;
}

namespace {

// Reads what is waiting, up to maximum, without waiting. One read() is taken as what is there:
// going on until one finds nothing would wait for the driver to hand over bytes that are still
// arriving, which measured slower. The count (0: nothing waiting), or -1 when the line fails.
int ReadWaiting(int fd, uint8_t* buffer, int maximum) {
  for (;;) {
    const ssize_t n = read(fd, buffer, static_cast<size_t>(maximum));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    // 0 is a hang-up.
    if (n == 0 || errno == EIO || errno == ENXIO) g_lineFailed.store(true);
    return -1;
  }
}

// Waits until the first byte comes or the deadline passes, then takes what is waiting. -1 when
// a close wakes it or the line fails.
int WaitAndRead(int fd, int wake, uint8_t* buffer, int maximum, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int ready = orlin::serial::PollUntil(watched, 2, deadline);
    if (ready <= 0) return ready;
    if (watched[1].revents != 0) return -1;  // the port is being closed
    if ((watched[0].revents & POLLNVAL) != 0) return -1;
    if (watched[0].revents == 0) continue;
    const int n = ReadWaiting(fd, buffer, maximum);
    if (n != 0) return n;
  }
}

// Waits until fd takes more bytes. false when a close wakes it or the line fails.
bool WaitWritable(int fd, int wake) {
  pollfd watched[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
  for (;;) {
    if (orlin::serial::PollUntil(watched, 2, std::nullopt) < 0) return false;
    if (watched[1].revents != 0) return false;
    if ((watched[0].revents & POLLOUT) != 0) return true;
    if ((watched[0].revents & (POLLERR | POLLHUP)) != 0) g_lineFailed.store(true);
    if ((watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
}

}  // namespace

int orlin::serial::backend::DeviceRead(uint8_t* buffer, int maximum, int timeoutMs) {
  if (buffer == nullptr || maximum <= 0) return -1;
  PortUse use(g_gate);
  if (!use) return -1;
  const int fd = g_hComm.load();
  if (fd < 0) return -1;

  // Bytes already waiting come back at once, as many as are waiting up to maximum.
  const int n = ReadWaiting(fd, buffer, maximum);
  if (n != 0) return n;
  return WaitAndRead(fd, g_wakeRead.load(), buffer, maximum, timeoutMs > 0 ? timeoutMs : 1);
}

int orlin::serial::backend::DeviceWrite(const uint8_t* data, int count, int /*timeoutMs*/) {
  if (data == nullptr || count <= 0) return -1;
  PortUse use(g_gate);
  if (!use) return -1;
  const int fd = g_hComm.load();
  if (fd < 0) return -1;

  int sent = 0;
  while (sent < count) {
    const ssize_t n = write(fd, data + sent, static_cast<size_t>(count - sent));
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n == 0) return sent;
    if (errno == EINTR) continue;
    if (errno == EIO || errno == ENXIO) g_lineFailed.store(true);
    if (errno != EAGAIN || !WaitWritable(fd, g_wakeRead.load())) return -1;
  }
  return sent;
}

void orlin::serial::backend::DeviceDiscardInput() {
  PortUse use(g_gate);
  if (!use) return;
  const int fd = g_hComm.load();
  if (fd >= 0) tcflush(fd, TCIFLUSH);
}

void orlin::serial::backend::ClosePort() {
  const int fd = g_hComm.load();
  bool woken = false;
  g_gate.ShutAndWait([&] {
    if (woken) return;
    const uint8_t byte = 1;
    woken = write(g_wakeWrite.load(), &byte, 1) == 1;
  });
  // No call is inside now, and none can enter until the gate reopens.
  g_hComm.store(-1);
  // The lock file goes while the port is still held: once the device is released, another
  // process may get the same node (pseudo-terminals reuse their numbers) and must not find
  // our lock file on it.
  orlin::serial::RemoveLockFiles(g_lockFiles);
  Release(fd);  // closing drops the flock too
  close(g_wakeRead.exchange(-1));
  close(g_wakeWrite.exchange(-1));
  {
    std::lock_guard<std::mutex> lock(g_exitMutex);
    g_exitLockFiles.clear();
  }
  g_lockFiles.clear();
  g_openPath.clear();
  g_gate.Reopen();
}

bool orlin::serial::backend::PortOpen() { return g_hComm.load() >= 0; }

bool orlin::serial::backend::LineLost() {
  if (g_lineFailed.load()) return true;
  PortUse use(g_gate);
  if (!use) return false;
  const int fd = g_hComm.load();
  if (fd < 0) return false;
  pollfd watched{fd, 0, 0};  // hang-up and errors are reported whatever is asked for
  if (poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0) return true;
  // The node removed, or the path now naming another device (a link moved to a new node).
  struct stat st {};
  return stat(g_openPath.c_str(), &st) != 0 ? errno == ENOENT || errno == ENOTDIR
                                            : st.st_rdev != g_openDevice;
}

bool orlin::serial::backend::AwaitDeviceLineLoss(int stopFd) {
  // Inside the gate like a hook call, so the descriptor stays the port's until a close has
  // woken this wait; the port's own descriptor is watched (a duplicate would keep its lock).
  PortUse use(g_gate);
  if (!use) return false;
  const int fd = g_hComm.load();
  if (fd < 0) return false;
  // Hang-up and errors are reported whatever is asked for, so reads are not disturbed.
  pollfd watched[3] = {{fd, 0, 0}, {g_wakeRead.load(), POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    if (orlin::serial::PollUntil(watched, 3, std::nullopt) < 0) return false;
    if (watched[1].revents != 0 || watched[2].revents != 0) return false;
    if ((watched[0].revents & (POLLHUP | POLLERR)) != 0) {
      g_lineFailed.store(true);
      return true;
    }
    if ((watched[0].revents & POLLNVAL) != 0) return false;
  }
}

void SerialSetLockFolders(std::vector<std::string> folders) {
  orlin::serial::SetLockFolders(std::move(folders));
}
