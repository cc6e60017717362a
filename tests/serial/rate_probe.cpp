#include "rate_probe.h"

// Apart from the other test files: <asm/termbits.h> clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace orlin::test {

uint32_t ProbeArbitraryRate(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0 || (tio.c_cflag & CBAUD) != BOTHER) return 0;
  return tio.c_ospeed == tio.c_ispeed || ((tio.c_cflag >> IBSHIFT) & CBAUD) == 0 ? tio.c_ospeed : 0;
}

}  // namespace orlin::test
