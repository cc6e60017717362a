// The Windows port listing against the ports that scripts/test-windows maps in the Wine prefix:
// each COM name is described by the friendly name of its device where SetupAPI knows the port,
// else by what HARDWARE\DEVICEMAP\SERIALCOMM says stands behind it.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "port_listing.h"

namespace {

constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A device of the Ports class for one COM name, as a driver's installation registers it, for as
// long as this lives. Registering it needs the rights of an administrator.
class RegisteredPort {
 public:
  RegisteredPort(const std::wstring& comName, const std::wstring& friendlyName) {
    set_ = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
    if (set_ == INVALID_HANDLE_VALUE) return;
    device_.cbSize = sizeof device_;
    if (!SetupDiCreateDeviceInfoW(set_, L"Ports", &kPortsClass, nullptr, nullptr, DICD_GENERATE_ID,
                                  &device_))
      return;
    const auto bytes = [](const std::wstring& text) {
      return static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    };
    if (!SetupDiSetDeviceRegistryPropertyW(set_, &device_, SPDRP_FRIENDLYNAME,
                                           reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                                           bytes(friendlyName)))
      return;
    if (!SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr)) return;
    registered_ = true;
    HKEY key =
        SetupDiCreateDevRegKeyW(set_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) return;
    ready_ =
        RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(comName.c_str()),
                       bytes(comName)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~RegisteredPort() {
    if (registered_) SetupDiRemoveDevice(set_, &device_);
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  RegisteredPort(const RegisteredPort&) = delete;
  RegisteredPort& operator=(const RegisteredPort&) = delete;
  bool Ready() const { return ready_; }

 private:
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool registered_ = false;
  bool ready_ = false;
};

class PortListingTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = Env("ORLIN_WIN_PORT");
    if (port_.empty())
      GTEST_SKIP() << "ORLIN_WIN_PORT names no port; scripts/test-windows maps COM5";
  }

  // The listing's description of port_; fails the test when the port is not listed.
  std::string DescriptionOfPort() const {
    const std::vector<orlin::serial::PortInfo> ports = orlin::serial::ListPorts();
    const auto it =
        std::find_if(ports.begin(), ports.end(),
                     [this](const orlin::serial::PortInfo& p) { return p.path == port_; });
    EXPECT_NE(it, ports.end()) << port_ << " is not listed";
    return it == ports.end() ? std::string() : it->description;
  }

  std::string port_;
};

TEST_F(PortListingTest, APortSetupApiDoesNotKnowIsDescribedByItsDevice) {
  EXPECT_EQ(DescriptionOfPort().rfind("\\Device\\", 0), 0u) << DescriptionOfPort();
}

TEST_F(PortListingTest, APortSetupApiKnowsIsDescribedByItsFriendlyName) {
  const std::string friendly = "Orlin Test Serial Port (" + port_ + ")";
  RegisteredPort device(Widen(port_), Widen(friendly));
  if (!device.Ready())
    GTEST_SKIP() << "cannot register a Ports device here (error " << GetLastError() << ")";
  EXPECT_EQ(DescriptionOfPort(), friendly);
}

}  // namespace
