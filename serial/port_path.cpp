#include "port_path.h"

#include <cstdint>

namespace orlin::serial {

namespace {

constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

// Appends c as UTF-8; false for a value that is no Unicode scalar.
bool AppendUtf8(uint32_t c, std::string& out) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

}  // namespace

std::wstring WindowsPortPath(const std::wstring& name) {
  std::wstring path = name.rfind(kDevicePrefix, 0) == 0 ? name : kDevicePrefix + name;
  if (path.size() > kWindowsPathLimit) path.resize(kWindowsPathLimit);
  return path;
}

bool PosixPortPath(const std::wstring& name, size_t maxBytes, std::string& path, std::string& error) {
  if (name.empty()) {
    error = "no port name given";
    return false;
  }
  std::string encoded = name.find(L'/') == std::wstring::npos ? "/dev/" : "";
  for (wchar_t c : name) {
    if (!AppendUtf8(static_cast<uint32_t>(c), encoded)) {
      error = "the port name holds a character that cannot be part of a path";
      return false;
    }
  }
  if (encoded.size() > maxBytes) {
    error = "the port path is longer than the system allows (" + std::to_string(maxBytes) + " bytes)";
    return false;
  }
  path = std::move(encoded);
  return true;
}

}  // namespace orlin::serial
