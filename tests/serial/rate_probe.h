// Reads a tty's line rate with Linux's arbitrary-rate interface, independently of the layer
// under test. 0 when it is not set that way or cannot be read.
#pragma once

#include <cstdint>

namespace orlin::test {
uint32_t ProbeArbitraryRate(int fd);
}
