// Text for standard output and JSON: UTF-8, whatever the platform's wide characters are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orlin::ops {

// wchar_t is UTF-16 on Windows and UTF-32 elsewhere; a lone surrogate or a value outside
// Unicode becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);

// Keeps valid UTF-8 sequences and puts U+FFFD for each byte that starts none, so that a
// file name in another encoding still gives valid output.
std::string ValidUtf8(std::string_view bytes);

// A path as UTF-8 text: the native bytes made valid on POSIX, the wide name on Windows.
std::string PathUtf8(const std::filesystem::path& path);

}  // namespace orlin::ops
