// User names between the console's wide strings and the module's 8-bit byte strings.
//
// The 8-bit encoding is the locale's: on Windows the calling thread's ANSI code page
// (CP_THREAD_ACP), elsewhere the current C locale (LC_CTYPE). Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlin::ops {

// A name as the module stores it; characters the encoding lacks become '?'. No NUL is added
// beyond std::string's own.
std::string ToLocaleBytes(std::wstring_view text);

// Bytes in the locale's encoding, up to the first NUL; undecodable bytes become U+FFFD.
std::wstring FromLocaleBytes(std::string_view bytes);

// Each byte shown as the character with the same code (0-255), up to the first NUL.
std::wstring WidenBytes(std::string_view bytes);

}  // namespace orlin::ops
