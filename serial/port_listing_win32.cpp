// The port listing on Windows: the SERIALCOMM registry map and the DOS device namespace, with
// SetupAPI's friendly names of the ports' devices.
#include <windows.h>
#include <setupapi.h>

#include <iterator>
#include <map>

#include "port_listing.h"
#include "utf8.h"

namespace orlin::serial {

namespace {

// The device setup class "Ports" (COM and LPT ports), GUID_DEVCLASS_PORTS of devguid.h.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// COM name -> the name Device Manager shows for the port's device ("USB Serial Port (COM5)"),
// for the ports that SetupAPI knows.
std::map<std::wstring, std::wstring> FriendlyNames() {
  std::map<std::wstring, std::wstring> names;
  // DIGCF_PRESENT leaves out devices that are not connected now. On failure the map is empty and
  // ListPorts falls back on device names.
  HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  // SetupDiEnumDeviceInfo fails unless the structure's size is filled in first.
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t port[256];
    // One character is held back because registry strings may lack a terminator: at most 510 bytes
    // arrive, so the index written below is at most 255.
    DWORD bytes = sizeof port - sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    // "COM5" stored without its terminator is 8 bytes, so the zero goes to index 4; stored with
    // it, 10 bytes and index 5, which is harmless.
    port[bytes / sizeof(wchar_t)] = L'\0';
    wchar_t friendly[512];
    DWORD size = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                           reinterpret_cast<BYTE*>(friendly),
                                           sizeof friendly - sizeof(wchar_t), &size) ||
        type != REG_SZ)
      continue;
    friendly[size / sizeof(wchar_t)] = L'\0';
    if (friendly[0] != L'\0') names.emplace(port, friendly);
  }
  SetupDiDestroyDeviceInfoList(devices);
  return names;
}

// The DOS device's target (\Device\Serial0), empty when there is no such device.
std::wstring DosDeviceTarget(const std::wstring& name) {
  wchar_t target[1024];
  const DWORD n = QueryDosDeviceW(name.c_str(), target, static_cast<DWORD>(std::size(target)));
  // The buffer receives a list of NUL-separated strings; this constructor stops at the first,
  // which is the current mapping.
  return n == 0 ? std::wstring() : std::wstring(target);
}

}  // namespace

std::vector<PortInfo> ListPorts() {
  // Keyed by COM name, so a port found by both passes below is listed once.
  std::map<std::wstring, std::wstring> found;  // COM name -> device
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      wchar_t valueName[256];
      // Set anew in each round, since the call replaces the buffer's size with the length of the
      // name it read.
      DWORD valueNameLength = static_cast<DWORD>(std::size(valueName));
      wchar_t data[256];
      DWORD dataBytes = sizeof data - sizeof(wchar_t);
      DWORD type = 0;
      const LONG rc = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &dataBytes);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
      data[dataBytes / sizeof(wchar_t)] = L'\0';
      // The registry has it the other way round: the value's name is the device and its data the
      // COM name.
      found.emplace(data, std::wstring(valueName, valueNameLength));
    }
    RegCloseKey(key);
  }
  for (int i = 1; i <= 256; ++i) {
    const std::wstring name = L"COM" + std::to_wstring(i);
    const std::wstring target = DosDeviceTarget(name);
    if (target.empty()) continue;
    // An entry from the registry wins; the namespace target only adds a missing port or fills in
    // an empty device.
    auto [it, inserted] = found.emplace(name, target);
    if (!inserted && it->second.empty()) it->second = target;
  }
  const std::map<std::wstring, std::wstring> friendly = FriendlyNames();
  std::vector<PortInfo> ports;
  for (const auto& [name, device] : found) {
    const auto known = friendly.find(name);
    PortInfo port;
    port.path = ToUtf8(name);
    port.description = ToUtf8(known != friendly.end() ? known->second : device);
    // Judged by the device name, not the friendly one: \Device\VCP0 counts as USB, \Device\Serial0
    // does not.
    port.usb =
        device.find(L"USB") != std::wstring::npos || device.find(L"VCP") != std::wstring::npos;
    ports.push_back(std::move(port));
  }
  // The map's order is by character, which puts COM10 before COM2.
  SortNaturally(ports);
  return ports;
}

// The roots describe Linux trees, so there is nothing to look through here.
std::vector<PortInfo> ListPortsUnder(const PortRoots&) { return {}; }

}  // namespace orlin::serial
