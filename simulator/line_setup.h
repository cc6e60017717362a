// Line settings shared by the pty and the device forms: raw 8N1, no flow control.
#pragma once

#include <string>

namespace orlin::sim {

// Raw mode (no echo, no line editing, no character translation), 8N1, no flow control,
// receiver on, modem lines ignored; baud 0 keeps the current speed.
bool MakeRawLine(int fd, int baud, std::string* error);

// Opens a serial device for serving: no controlling terminal, close-on-exec, exclusive
// (TIOCEXCL and flock), raw at the given baud, both queues flushed. -1 and a reason on failure.
int OpenSerialDevice(const std::string& path, int baud, std::string* error);

}  // namespace orlin::sim
