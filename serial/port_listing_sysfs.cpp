// The port listing on POSIX systems, from sysfs (Linux); elsewhere the trees are missing and
// the list is empty.
#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

#include "port_listing.h"

namespace orlin::serial {

namespace fs = std::filesystem;

namespace {

// First line of a sysfs attribute, trimmed; empty when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  const auto notSpace = [](unsigned char c) { return c > ' '; };
  const auto begin = std::find_if(line.begin(), line.end(), notSpace);
  const auto end = std::find_if(line.rbegin(), line.rend(), notSpace).base();
  return begin < end ? std::string(begin, end) : std::string();
}

std::string LinkTargetName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

// The USB device directory above a tty's device: the first one up that has an idVendor.
std::optional<fs::path> UsbDeviceDir(const fs::path& device) {
  std::error_code ec;
  fs::path dir = fs::canonical(device, ec);
  if (ec) return std::nullopt;
  for (int up = 0; up < 4 && !dir.empty() && dir != dir.root_path(); ++up) {
    if (fs::exists(dir / "idVendor", ec)) return dir;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

void DescribeUsb(const fs::path& usb, PortInfo& port) {
  port.usb = true;
  port.vendor = ReadAttribute(usb / "manufacturer");
  port.product = ReadAttribute(usb / "product");
  port.serialNumber = ReadAttribute(usb / "serial");
  port.vendorId = ReadAttribute(usb / "idVendor");
  port.productId = ReadAttribute(usb / "idProduct");
  std::string text = port.vendor;
  if (!port.product.empty()) text += (text.empty() ? "" : " ") + port.product;
  std::string ids = "USB " + port.vendorId + ":" + port.productId;
  if (!port.serialNumber.empty()) ids += ", serial " + port.serialNumber;
  port.description = text.empty() ? ids : text + " (" + ids + ")";
}

// "serial8250 (platform)", "serial (pnp)": the driver of the port's controller. Newer kernels put
// serial-base port and controller devices in between, which say nothing about the hardware.
std::string DriverDescription(const fs::path& device) {
  std::error_code ec;
  fs::path dir = fs::canonical(device, ec);
  if (ec) return {};
  for (int up = 0; up < 4 && LinkTargetName(dir / "subsystem") == "serial-base"; ++up)
    dir = dir.parent_path();
  const std::string driver = LinkTargetName(dir / "driver");
  const std::string subsystem = LinkTargetName(dir / "subsystem");
  if (driver.empty()) return subsystem;
  return subsystem.empty() ? driver : driver + " (" + subsystem + ")";
}

}  // namespace

std::vector<PortInfo> ListPortsUnder(const PortRoots& roots) {
  const fs::path ttyClass = roots.sys / "class/tty";
  std::error_code ec;
  // by-id links, by the name of the device they point at.
  std::map<std::string, std::string> byId;
  for (fs::directory_iterator it(roots.dev / "serial/by-id", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code linkError;
    const fs::path target = fs::canonical(it->path(), linkError);
    if (!linkError) byId.emplace(target.filename().string(), it->path().string());
  }

  std::vector<PortInfo> ports;
  ec.clear();
  for (fs::directory_iterator it(ttyClass, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path device = entry / "device";
    std::error_code statError;
    if (!fs::exists(device, statError)) continue;  // virtual terminals, ptys
    // A serial-core port without a UART behind it (most ttyS* of a PC).
    if (ReadAttribute(entry / "type") == "0") continue;
    const std::string name = entry.filename().string();
    PortInfo port;
    port.path = (roots.dev / name).string();
    if (const std::optional<fs::path> usb = UsbDeviceDir(device)) {
      DescribeUsb(*usb, port);
    } else {
      port.description = DriverDescription(device);
    }
    if (const auto link = byId.find(name); link != byId.end()) port.byId = link->second;
    ports.push_back(std::move(port));
  }
  SortNaturally(ports);
  return ports;
}

std::vector<PortInfo> ListPorts() { return ListPortsUnder(PortRoots{}); }

}  // namespace orlin::serial
