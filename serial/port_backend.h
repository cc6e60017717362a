// Internal: the platform steps under the shared open and close sequence of serial_port.cpp.
//
// Called with the port's lifecycle lock held, so no two of them run at once.
#pragma once

#include <string>

#include "serial_port.h"

namespace orlin::serial::backend {

bool PortOpen();
// Opens and configures the port and publishes it in g_hComm; on failure names the cause and
// leaves nothing open.
bool OpenPort(const std::wstring& portName, int baudRate, SerialOpenError& error);
// Closes the open port once no hook call uses it; the calls it overtakes fail.
void ClosePort();
// Whether the open port's line has gone (see SerialLineLost).
bool LineLost();

}  // namespace orlin::serial::backend
