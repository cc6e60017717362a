// The reference model of the console's command operations: input rules and the outcome rule.
// Like protocol_model.h, written from the rules themselves and sharing no code with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol_model.h"

namespace orlin::fuzz::model {

// A field's text without surrounding blanks (the entries only make ASCII texts).
std::wstring Trim(std::wstring_view text);
// The user ID rule: strtol-like in base 10, refused when empty or not above 0; low 16 bits.
std::optional<uint16_t> UserId(std::wstring_view text);
// The enrollment time-out rule: empty 15, else the leading digits (0 without), held at INT32_MAX.
int TimeoutSeconds(std::wstring_view text);

// One command with the outcome rule: nothing is sent while cancelled (SDK_ERR_TIMEOUT);
// else Transact's negative code, else the result byte when not 0, else SDK_ERR_FRAME with fewer
// than leastData data bytes, else 0. data: the reply data whenever a reply came.
int Command(Link& link, uint8_t command, const Bytes& request, uint16_t capacity, int timeoutMs,
            size_t leastData, Bytes& data);

// Each byte as the character of the same code.
std::wstring Widen(const Bytes& bytes);
// Two upper-case hexadecimal digits.
std::wstring Hex2(uint8_t value);
// A name as log lines show it: control characters, line separators, bidirectional controls and
// the backslash escaped ("\n", "\x1b", "\u2028", "\\").
std::wstring Escaped(const std::wstring& text);
// A name field as log lines show it in the C locale, in which the targets run: ASCII as Escaped
// shows it, every other byte, which that locale cannot decode, as "\xNN".
std::wstring ShownName(const Bytes& bytes);

}  // namespace orlin::fuzz::model
