// UTF-8 and the platform's wide strings, for everything that meets text from outside: standard
// output and JSON, GStreamer's device names, paths shown to the operator.
//
// wchar_t is UTF-16 on Windows (surrogate pairs for code points above U+FFFF) and UTF-32
// elsewhere; the same calls work with both.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orlin {

// A lone surrogate or a value outside Unicode becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);

// Each byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::wstring FromUtf8(std::string_view utf8);

// Keeps valid UTF-8 sequences and puts U+FFFD for each byte that starts none, so that a
// file name in another encoding still gives valid output.
std::string ValidUtf8(std::string_view bytes);

// A path as UTF-8 text: the native bytes made valid on POSIX, the wide name on Windows.
std::string PathUtf8(const std::filesystem::path& path);

}  // namespace orlin
