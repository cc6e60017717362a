#include "line_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orlin::sim {
namespace {

bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what + ": " + std::strerror(errno);
  return false;
}

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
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
    const speed_t speed = SpeedFor(baud);
    if (speed == B0) {
      errno = EINVAL;
      return Fail(error, "unsupported baud rate " + std::to_string(baud));
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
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
