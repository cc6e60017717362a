#include "serial_ports.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "utf8.h"
#endif

namespace orlin::cli {

#ifdef _WIN32
using ops::ToUtf8;
#endif

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::string UsbDescription(const fs::path& usb) {
  std::string text = ReadAttribute(usb / "manufacturer");
  const std::string product = ReadAttribute(usb / "product");
  if (!product.empty()) text += (text.empty() ? "" : " ") + product;
  const std::string vendorId = ReadAttribute(usb / "idVendor");
  const std::string productId = ReadAttribute(usb / "idProduct");
  std::string ids = "USB " + vendorId + ":" + productId;
  const std::string serial = ReadAttribute(usb / "serial");
  if (!serial.empty()) ids += ", serial " + serial;
  return text.empty() ? ids : text + " (" + ids + ")";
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

bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ie = i;
      size_t je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      // Compare the runs by value without converting them: leading zeros off, then length.
      size_t is = i;
      size_t js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js;
      const int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    const char ca = Lower(a[i]);
    const char cb = Lower(b[j]);
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;
}

std::vector<SerialPortEntry> ListLinuxSerialPorts(const fs::path& ttyClass, const fs::path& devDir,
                                                  const fs::path& byIdDir) {
  std::error_code ec;
  // by-id links, by the name of the device they point at.
  std::map<std::string, std::string> byId;
  for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    const fs::path target = fs::canonical(it->path(), linkError);
    if (!linkError) byId.emplace(target.filename().string(), it->path().string());
  }

  std::vector<SerialPortEntry> ports;
  ec.clear();
  for (fs::directory_iterator it(ttyClass, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path device = entry / "device";
    std::error_code statError;
    if (!fs::exists(device, statError)) continue;  // virtual terminals, ptys
    // A serial-core port without a UART behind it (most ttyS* of a PC).
    if (ReadAttribute(entry / "type") == "0") continue;
    const std::string name = entry.filename().string();
    SerialPortEntry port;
    port.name = (devDir / name).string();
    if (const std::optional<fs::path> usb = UsbDeviceDir(device)) {
      port.description = UsbDescription(*usb);
    } else {
      port.description = DriverDescription(device);
    }
    if (const auto link = byId.find(name); link != byId.end()) port.byId = link->second;
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortEntry& a, const SerialPortEntry& b) { return NaturalLess(a.name, b.name); });
  return ports;
}

#ifdef _WIN32

namespace {

// The DOS device's target (\Device\Serial0), empty when there is no such device.
std::wstring DosDeviceTarget(const std::wstring& name) {
  wchar_t target[1024];
  const DWORD n = QueryDosDeviceW(name.c_str(), target, static_cast<DWORD>(std::size(target)));
  return n == 0 ? std::wstring() : std::wstring(target);
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts() {
  std::map<std::wstring, std::wstring> found;  // COM name -> device
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      wchar_t valueName[256];
      DWORD valueNameLength = static_cast<DWORD>(std::size(valueName));
      wchar_t data[256];
      DWORD dataBytes = sizeof data - sizeof(wchar_t);
      DWORD type = 0;
      const LONG rc = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &dataBytes);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
      data[dataBytes / sizeof(wchar_t)] = L'\0';
      found.emplace(data, std::wstring(valueName, valueNameLength));
    }
    RegCloseKey(key);
  }
  for (int i = 1; i <= 256; ++i) {
    const std::wstring name = L"COM" + std::to_wstring(i);
    const std::wstring target = DosDeviceTarget(name);
    if (target.empty()) continue;
    auto [it, inserted] = found.emplace(name, target);
    if (!inserted && it->second.empty()) it->second = target;
  }
  std::vector<SerialPortEntry> ports;
  for (const auto& [name, device] : found) ports.push_back({ToUtf8(name), ToUtf8(device), {}});
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortEntry& a, const SerialPortEntry& b) { return NaturalLess(a.name, b.name); });
  return ports;
}

#elif defined(__linux__)

std::vector<SerialPortEntry> ListSerialPorts() {
  return ListLinuxSerialPorts("/sys/class/tty", "/dev", "/dev/serial/by-id");
}

#else

std::vector<SerialPortEntry> ListSerialPorts() { return {}; }

#endif

}  // namespace orlin::cli
