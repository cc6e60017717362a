#include "line_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "baud_rates.h"

namespace orlin::sim {
namespace {

bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool MakeRawLine(int fd, int baud, std::string* error) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return Fail(error, "cannot read the line settings");
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD | CS8;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (baud != 0) {
    const std::optional<speed_t> speed = StandardSpeed(baud);
    if (!speed) {
      errno = EINVAL;
      return Fail(error, "unsupported baud rate " + std::to_string(baud));
    }
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return Fail(error, "cannot set the line settings");
  return true;
}

int OpenSerialDevice(const std::string& path, int baud, std::string* error) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "cannot open " + path);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Fail(error, path + " is in use");
    ::close(fd);
    return -1;
  }
  ioctl(fd, TIOCEXCL);
  if (!MakeRawLine(fd, baud, error)) {
    ::close(fd);
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  return fd;
}

}  // namespace orlin::sim
