// How the text fields of the console are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlin::ops {

// The field text without leading and trailing white space.
std::wstring TrimmedText(std::wstring_view text);

// A user ID as typed: trimmed, then read like strtol in base 10 (optional sign, leading digits,
// reading stops at the first other character, clamped to the signed 32-bit range). Refused
// (nothing) when the text is empty or the value is 0 or less; otherwise its low 16 bits.
std::optional<uint16_t> ParseUserId(std::wstring_view text);

// An enrollment time-out as typed: trimmed; empty gives 15; otherwise the decimal digits at its
// start (0 when it starts with none), held at INT32_MAX. RunEnroll uses the low 8 bits.
int ParseTimeoutSeconds(std::wstring_view text);

}  // namespace orlin::ops
