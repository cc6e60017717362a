// Internal: the platform steps under the shared open and close sequence of serial_port.cpp, for
// a device (a network port's are in network_port.h).
//
// Called with the port's lifecycle lock held, so no two of them run at once.
#pragma once

#include <cstdint>
#include <string>

#include "serial_port.h"

namespace orlin::serial::backend {

bool PortOpen();
// Opens and configures the port (baudRate > 0) and publishes it in g_hComm; on failure names
// the cause and leaves nothing open.
bool OpenPort(const std::wstring& portName, int baudRate, SerialOpenError& error);
// Closes the open port once no hook call uses it; the calls it overtakes fail.
void ClosePort();
// Whether the open port's line has gone (see SerialLineLost).
bool LineLost();

// Changes with every open and close of any port, so that a watch knows its port from a later one.
uint64_t PortGeneration();

// The hooks over the device (SerialRead, SerialWrite, SerialDiscardInput).
int DeviceRead(uint8_t* buffer, int maximum, int timeoutMs);
int DeviceWrite(const uint8_t* data, int count, int timeoutMs);
void DeviceDiscardInput();

#ifndef _WIN32
// A pipe, both ends close-on-exec and non-blocking, for waking a poll().
bool MakeWakePipe(int ends[2]);
// Blocks without a time-out until the open port's line hangs up or fails (true), or stopFd
// becomes readable or the port is closed (false). Not under the lifecycle lock: a close wakes it
// and waits for it like for a hook call. AwaitLineLoss serves whichever port is open, the
// device's or the network's.
bool AwaitLineLoss(int stopFd);
bool AwaitDeviceLineLoss(int stopFd);
#endif

}  // namespace orlin::serial::backend
