// How the dialog reads its text fields. The dialog applies these at its edge and hands the
// operations the values; the command-line tool has stricter rules of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "log_sink.h"

namespace orlin::ops {

// The field text without leading and trailing white space.
std::wstring TrimmedText(std::wstring_view text);

// A user ID as typed: trimmed, then read like strtol in base 10 (optional sign, leading digits,
// reading stops at the first other character, clamped to the signed 32-bit range). Refused
// (nothing) when the text is empty or the value is 0 or less; otherwise its low 16 bits.
std::optional<uint16_t> ParseUserId(std::wstring_view text);

// An enrollment time-out as typed: trimmed; empty gives 15; otherwise the decimal digits at its
// start (0 when it starts with none), held at INT32_MAX.
int ParseTimeoutSeconds(std::wstring_view text);

// The user ID of an ID field by ParseUserId; when it is refused, the line "Invalid ID." on log
// and nothing, so that nothing is sent.
std::optional<uint16_t> UserIdField(std::wstring_view text, LogSink& log);

// The enrollment fields: the name trimmed, in the module's encoding (EncodeName; a name it refuses
// carries the reason, and Enroll then sends nothing); the time-out by ParseTimeoutSeconds, of
// which only the low 8 bits fit the request.
EnrollInput EnrollFields(std::wstring_view name, bool admin, std::wstring_view timeout);

}  // namespace orlin::ops
