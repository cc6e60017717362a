#include "arbitrary_baud.h"

#if defined(__linux__)

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace orlin::serial {

bool SetArbitraryBaud(int fd, uint32_t rate) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  // BOTHER takes the rate from c_ospeed; input bits 0 make input follow output.
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER;
  tio.c_ospeed = rate;
  tio.c_ispeed = rate;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

uint32_t ReadArbitraryBaud(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
  if ((tio.c_cflag & CBAUD) != BOTHER) return 0;
  const tcflag_t input = (tio.c_cflag >> IBSHIFT) & CBAUD;
  if (input != 0 && tio.c_ispeed != tio.c_ospeed) return 0;
  return tio.c_ospeed;
}

}  // namespace orlin::serial

#elif defined(__APPLE__)

#include <IOKit/serial/ioss.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace orlin::serial {

bool SetArbitraryBaud(int fd, uint32_t rate) {
  speed_t speed = rate;
  return ioctl(fd, IOSSIOSPEED, &speed) == 0;
}

uint32_t ReadArbitraryBaud(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return 0;
  if (cfgetospeed(&tio) != cfgetispeed(&tio)) return 0;
  return static_cast<uint32_t>(cfgetospeed(&tio));
}

}  // namespace orlin::serial

#else

namespace orlin::serial {

bool SetArbitraryBaud(int, uint32_t) { return false; }
uint32_t ReadArbitraryBaud(int) { return 0; }

}  // namespace orlin::serial

#endif
