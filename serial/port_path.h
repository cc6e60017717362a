// From the port name in the dialog to the path that is opened.
#pragma once

#include <cstddef>
#include <string>

namespace orlin::serial {

// Windows: the device namespace prefix \\.\ is put before a name that lacks it, and the path
// is cut to 63 characters (the dialog's 64-character path buffer).
inline constexpr size_t kWindowsPathLimit = 63;
std::wstring WindowsPortPath(const std::wstring& name);

// POSIX: a name without '/' is a device under /dev (ttyUSB0 is /dev/ttyUSB0); a name with a
// '/' is a path and is used whole, never cut: a cut path would name another file. The path is
// encoded as UTF-8. false, with the reason in error, for an empty name, a NUL or a character
// that is not Unicode, or a path of more than maxBytes bytes.
bool PosixPortPath(const std::wstring& name, size_t maxBytes, std::string& path,
                   std::string& error);

}  // namespace orlin::serial
