// Port names that stand for a serial port on another machine: rfc2217://HOST:PORT (a telnet
// server that sets the line, as ser2net's telnet(rfc2217) accepter and serial device servers
// do) and socket://HOST:PORT (the bytes as they are, ser2net's raw accepter).
#pragma once

#include <cstdint>
#include <string>

namespace orlin::serial {

enum class NetworkMode { kRfc2217, kRawSocket };

struct NetworkAddress {
  NetworkMode mode = NetworkMode::kRawSocket;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  uint16_t port = 0;
};

// Whether the name is meant as a network port (begins with rfc2217:// or socket://, in any case),
// well formed or not: such a name is never a device.
bool IsNetworkPortName(const std::wstring& name);

// Parses a network port name; false, with the reason and the form to use in error, when it is
// not one or is ill formed.
bool ParseNetworkPortName(const std::wstring& name, NetworkAddress& address, std::string& error);

// The name again as the operator would write it: rfc2217://host:4001, socket://[::1]:4001.
std::string NetworkPortText(const NetworkAddress& address);

}  // namespace orlin::serial
