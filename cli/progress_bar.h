// The transfer progress line shown on standard error when it is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace orlin::cli {

// "[############        ]  4000/4128 bytes  96%": a bar of `width` cells, the bytes and the
// percentage, rounded down (100% only when done reaches total). total 0 counts as done.
std::string ProgressText(uint64_t done, uint64_t total, int width = 30);

}  // namespace orlin::cli
