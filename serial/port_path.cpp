/*
 * Turns a port name into the string to open, by separate rules: the Windows form adds a prefix and
 * cuts, the POSIX form refuses what it cannot use whole.
 */
#include "port_path.h"

#include <cstdint>

#include "utf8_encoder.h"

namespace orlin::serial {

namespace {

constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

}  // namespace

std::wstring WindowsPortPath(const std::wstring& name) {
  // Searching at position 0 alone makes this a starts-with test. COM10 and above open only with
  // the prefix.
  std::wstring path = name.rfind(kDevicePrefix, 0) == 0 ? name : kDevicePrefix + name;
  if (path.size() > kWindowsPathLimit) path.resize(kWindowsPathLimit);
  return path;
}

bool PosixPortPath(const std::wstring& name, size_t maxBytes, std::string& path,
                   std::string& error) {
  if (name.empty()) {
    error = "no port name given";
    return false;
  }
  std::string encoded = name.find(L'/') == std::wstring::npos ? "/dev/" : "";
  for (wchar_t c : name) {
    if (c == 0 || !AppendUtf8(encoded, static_cast<char32_t>(c))) {
      error = "the port name holds a character that cannot be part of a path";
      return false;
    }
  }
  // Counted after encoding and with the folder: ttyUSB0 takes 12 bytes.
  if (encoded.size() > maxBytes) {
    error =
        "the port path is longer than the system allows (" + std::to_string(maxBytes) + " bytes)";
    return false;
  }
  // Assigned only after the checks, so a refusal leaves the caller's path as it was.
  path = std::move(encoded);
  return true;
}

}  // namespace orlin::serial
