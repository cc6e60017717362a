// Device names travel as wide strings, as in the rest of the console; GStreamer speaks UTF-8.
#pragma once

#include <string>

namespace DShowPreview {

// Invalid UTF-8 sequences become U+FFFD. A null text gives an empty string.
std::wstring WideFromUtf8(const char* text);
// Code points that cannot be encoded become U+FFFD.
std::string Utf8FromWide(const std::wstring& text);

}  // namespace DShowPreview
