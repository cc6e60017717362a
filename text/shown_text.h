// Text from outside (the module, port names, file and process names) as it may be shown or
// logged: data, never layout or terminal commands.
#pragma once

#include <string>
#include <string_view>

namespace orlin {

// Control characters escaped, so that one text stays one line and cannot move the cursor,
// clear a screen or forge a log line: "\n", "\r", "\t", "\x1b" style for C0 controls, DEL and
// C1 controls, "\u2028" style for the Unicode line separators and bidirectional controls, and
// the backslash itself as "\\" so an escape cannot be faked. Letters (UTF-8 or Latin-1 names
// decoded) stay as they are.
std::wstring EscapeControls(std::wstring_view text);
// The same for UTF-8 text; a byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::string EscapeControlsUtf8(std::string_view utf8);

namespace ops {
using orlin::EscapeControls;
}  // namespace ops

}  // namespace orlin
