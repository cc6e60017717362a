// Line rates that have no termios constant (250000, 123457, ...), POSIX only.
//
// Kept in a file of its own because Linux's interface for them, <asm/termbits.h>, declares
// the same names as <termios.h>.
#pragma once

#include <cstdint>

namespace orlin::serial {

// Sets both directions of the open tty fd to rate baud, leaving every other setting alone.
// false when the system has no such interface or the driver refuses.
bool SetArbitraryBaud(int fd, uint32_t rate);

// The rate in force on fd, as the driver reports it; 0 when it cannot be read or the two
// directions differ.
uint32_t ReadArbitraryBaud(int fd);

}  // namespace orlin::serial
