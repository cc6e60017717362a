// The port listing on Windows: the SERIALCOMM registry map and the DOS device namespace.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <iterator>
#include <map>

#include "port_listing.h"
#include "utf8.h"

namespace orlin::serial {

namespace {

// The DOS device's target (\Device\Serial0), empty when there is no such device.
std::wstring DosDeviceTarget(const std::wstring& name) {
  wchar_t target[1024];
  const DWORD n = QueryDosDeviceW(name.c_str(), target, static_cast<DWORD>(std::size(target)));
  return n == 0 ? std::wstring() : std::wstring(target);
}

}  // namespace

std::vector<PortInfo> ListPorts() {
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
  std::vector<PortInfo> ports;
  for (const auto& [name, device] : found) {
    PortInfo port;
    port.path = ToUtf8(name);
    port.description = ToUtf8(device);
    port.usb = device.find(L"USB") != std::wstring::npos || device.find(L"VCP") != std::wstring::npos;
    ports.push_back(std::move(port));
  }
  SortNaturally(ports);
  return ports;
}

std::vector<PortInfo> ListPortsUnder(const PortRoots&) { return {}; }

}  // namespace orlin::serial
