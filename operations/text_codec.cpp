#include "text_codec.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <cwchar>
#endif

namespace orlin::ops {

namespace {

std::string_view UpToNul(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

}  // namespace

#ifdef _WIN32

std::string ToLocaleBytes(std::wstring_view text) {
  if (text.empty()) return {};
  const int wideLength = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), wideLength, bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

std::wstring FromLocaleBytes(std::string_view bytes) {
  bytes = UpToNul(bytes);
  if (bytes.empty()) return {};
  const int byteLength = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), byteLength, nullptr, 0);
  if (size <= 0) return {};
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), byteLength, text.data(), size);
  return text;
}

#else

std::string ToLocaleBytes(std::wstring_view text) {
  std::string bytes;
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (wchar_t c : text) {
    const size_t n = std::wcrtomb(buffer, c, &state);
    if (n == static_cast<size_t>(-1)) {
      // Like the ANSI conversion without a default character: the system's '?'.
      bytes.push_back('?');
      state = std::mbstate_t{};
      continue;
    }
    bytes.append(buffer, n);
  }
  return bytes;
}

std::wstring FromLocaleBytes(std::string_view bytes) {
  bytes = UpToNul(bytes);
  std::wstring text;
  std::mbstate_t state{};
  size_t i = 0;
  while (i < bytes.size()) {
    wchar_t c = 0;
    const size_t n = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      // An invalid or cut-off sequence: one replacement character per byte, then resync.
      text.push_back(L'\xFFFD');
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    if (n == 0) break;
    text.push_back(c);
    i += n;
  }
  return text;
}

#endif

std::wstring WidenBytes(std::string_view bytes) {
  bytes = UpToNul(bytes);
  std::wstring text;
  text.reserve(bytes.size());
  for (char b : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(b)));
  return text;
}

}  // namespace orlin::ops
