// The serial ports of this machine, for "orlinctl ports".
//
// Linux: every /sys/class/tty entry with a device behind it (a serial-core port whose type
// reads 0 has no UART and is left out), described by its USB adapter (manufacturer, product,
// vendor and product ID, serial number) or by its driver, with its /dev/serial/by-id link.
// Windows: the ports of HARDWARE\DEVICEMAP\SERIALCOMM and every COM1..COM256 that
// QueryDosDeviceW knows, described by the device they stand for.
// Elsewhere: an empty list.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orlin::cli {

struct SerialPortEntry {
  std::string name;         // what --port takes: /dev/ttyUSB0, COM5 (UTF-8)
  std::string description;  // may be empty
  std::string byId;         // /dev/serial/by-id/... when there is such a link
};

std::vector<SerialPortEntry> ListSerialPorts();

// The Linux listing over other roots, for tests with a made-up tree: ttyClass stands for
// /sys/class/tty, devDir for /dev and byIdDir for /dev/serial/by-id.
std::vector<SerialPortEntry> ListLinuxSerialPorts(const std::filesystem::path& ttyClass,
                                                  const std::filesystem::path& devDir,
                                                  const std::filesystem::path& byIdDir);

// Natural order: digit runs compare by value (ttyS2 before ttyS10, COM2 before COM10).
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace orlin::cli
