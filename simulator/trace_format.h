// Trace lines: bytes in upper-case hex after a direction prefix ("host> ", "sim<  ").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlin::sim {

inline constexpr std::string_view kTraceFromHost = "host> ";
inline constexpr std::string_view kTraceToHost = "sim<  ";
inline constexpr std::string_view kTraceEvent = "sim!  ";

// Long frames keep their head and their check byte: "EF AA 02 0F A0 ... 3C (4006 bytes)".
inline constexpr size_t kTraceFullBytes = 48;
inline constexpr size_t kTraceHeadBytes = 40;

std::string HexTraceLine(std::string_view prefix, const uint8_t* bytes, size_t count);

}  // namespace orlin::sim
