// The few terminal facts the tool needs, with a POSIX and a Windows form.
#pragma once

#include <cstdio>
#include <string_view>

namespace orlin::cli {

// True when the stream is a terminal (isatty / _isatty).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text as it is. On a Windows console the text goes through WriteConsoleW, so
// that it shows right whatever the console's code page; a file or pipe gets the UTF-8 bytes.
void WriteUtf8(std::FILE* stream, std::string_view utf8);

}  // namespace orlin::cli
