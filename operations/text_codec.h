// User names between the console's wide strings and the module's 8-bit byte strings.
//
// One encoding both ways: on Windows the calling thread's ANSI code page (CP_THREAD_ACP),
// elsewhere the current C locale's (LC_CTYPE; UTF-8 under Qt). What enrollment encodes, Get Info
// and Verify decode the same way. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orlin::ops {

// The most bytes of a name the module keeps.
inline constexpr size_t kNameFieldBytes = 32;

// A typed name in the module's encoding, or why it cannot be sent.
struct EncodedName {
  std::string bytes;
  // Empty when the bytes may be sent; otherwise the cause and its remedy, e.g. 'code page 1252
  // cannot hold "И" (use only characters it holds)'. The bytes are then empty.
  std::wstring refusal;
};

// Refused when a character has no form in the encoding (or would not come back as itself) and
// when the bytes are more than kNameFieldBytes; nothing is cut or replaced.
EncodedName EncodeName(std::wstring_view name);

// Name bytes, up to the first NUL, as shown and logged: decoded in the same encoding, control
// characters escaped (EscapeControls), and each byte that does not decode as "\xNN".
std::wstring NameText(std::string_view bytes);

// The encoding's name for messages: "code page 1252", "the locale's encoding UTF-8".
std::wstring EncodingName();

// A name as the module stores it; characters the encoding lacks become '?'. No NUL is added
// beyond std::string's own. For text that is not checked first (EncodeName refuses instead).
std::string ToLocaleBytes(std::wstring_view text);

// Bytes in the locale's encoding, up to the first NUL; undecodable bytes become U+FFFD.
std::wstring FromLocaleBytes(std::string_view bytes);

// Each byte shown as the character with the same code (0-255), up to the first NUL.
std::wstring WidenBytes(std::string_view bytes);

}  // namespace orlin::ops
