// The serial ports of this machine, for the dialog's port list and "orlinctl ports".
//
// Linux: every tty class entry of sysfs with a device behind it (a serial-core port whose type
// reads 0 has no UART and is left out), with its /dev/serial/by-id link and, for a USB
// adapter, the vendor, product and serial number of the USB device above it; other ports are
// described by their driver. Windows: the ports of HARDWARE\DEVICEMAP\SERIALCOMM and every
// COM1..COM256 that the DOS device namespace knows, described by the friendly name of their
// device where SetupAPI knows the port ("USB Serial Port (COM5)"), else by the device they stand
// for (\Device\Serial4). Elsewhere: an empty list.
//
// Threads: any thread; the listing only reads the file system (or the registry and SetupAPI).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orlin::serial {

struct PortInfo {
  std::string path;         // what the port is opened by: /dev/ttyUSB0, COM5 (UTF-8)
  std::string byId;         // its /dev/serial/by-id/... link; may be empty
  std::string description;  // one line, may be empty
  bool usb = false;         // a USB serial adapter
  // From the USB device, for adapters; each may be empty.
  std::string vendor;
  std::string product;
  std::string serialNumber;
  std::string vendorId;   // four hexadecimal digits
  std::string productId;  // four hexadecimal digits
};

// Where the Linux listing looks: /dev (device nodes and serial/by-id) and /sys (class/tty).
// Tests point them at a made-up tree.
struct PortRoots {
  std::filesystem::path dev = "/dev";
  std::filesystem::path sys = "/sys";
};

// The system's ports, in natural order of their paths.
std::vector<PortInfo> ListPorts();

// The sysfs listing over the given roots, in natural order; empty where the trees are missing.
std::vector<PortInfo> ListPortsUnder(const PortRoots& roots);

// Natural order: digit runs compare by value (ttyS2 before ttyS10, COM2 before COM10),
// letters without regard to case.
bool NaturalLess(const std::string& a, const std::string& b);
void SortNaturally(std::vector<PortInfo>& ports);

}  // namespace orlin::serial
