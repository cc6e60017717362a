// Internal: the network backend behind the port layer, for the port names of
// network_port_name.h. The same contracts as the serial port's (serial_port.h); called by the
// shared open and close sequence under its lifecycle lock, the hooks from any thread.
//
// Over a network every exchange's first wait after a request is longer by twice the round trip
// measured at open, so that the local time-outs still hold; what arrives within one round trip
// after the open (a late reply meant for an earlier client) is dropped.
#pragma once

#include <cstdint>
#include <string>

#include "serial_port.h"

namespace orlin::serial::net {

bool PortOpen();
bool OpenPort(const std::wstring& portName, int baudRate, SerialOpenError& error);
void ClosePort();
bool LineLost();
#ifndef _WIN32
bool AwaitLineLoss(int stopFd);
#endif

int Read(uint8_t* buffer, int maximum, int timeoutMs);
int Write(const uint8_t* data, int count, int timeoutMs);
void DiscardInput();

// The open line's description: the name and the round trip measured; empty while closed.
std::string OpenNote();
// Twice the round trip, the time added to the first wait after each request; 0 while closed.
int AddedWaitMicroseconds();

}  // namespace orlin::serial::net
