// The port listing over a made-up sysfs and /dev tree.
#include "port_listing.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orlin::serial {
namespace {

namespace fs = std::filesystem;

// Plain character order would put ttyS10 before ttyS2; here a run of digits is compared as one
// number, so 2 comes before 10.
TEST(NaturalOrder, DigitRunsByValue) {
  EXPECT_TRUE(NaturalLess("ttyS2", "ttyS10"));
  EXPECT_FALSE(NaturalLess("ttyS10", "ttyS2"));
  EXPECT_TRUE(NaturalLess("COM2", "COM10"));
  EXPECT_TRUE(NaturalLess("/dev/ttyACM0", "/dev/ttyUSB0"));
  EXPECT_TRUE(NaturalLess("ttyS02", "ttyS3"));
  // Equal names are not less than each other, as sorting requires of a comparison.
  EXPECT_FALSE(NaturalLess("ttyS1", "ttyS1"));
  EXPECT_TRUE(NaturalLess("COM", "COM1"));
  EXPECT_TRUE(NaturalLess("ttyacm9", "ttyUSB0"));  // letters without regard to case
  // These numbers do not fit in 64 bits, so the digit runs cannot be compared by converting them
  // to integers.
  EXPECT_TRUE(NaturalLess("x99999999999999999999", "x100000000000000000000"));
}

#ifndef _WIN32

class FakeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orlin-ports-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was broken off may have left a tree of the same name, and making a symlink that
    // already exists would throw.
    fs::remove_all(root_);
    fs::create_directories(Tty());
    fs::create_directories(Dev() / "serial/by-id");
  }
  // Links are removed without being followed, so the links within the tree do no harm here.
  void TearDown() override { fs::remove_all(root_); }

  PortRoots Roots() const { return {Dev(), root_ / "sys"}; }
  fs::path Tty() const { return root_ / "sys/class/tty"; }
  fs::path Dev() const { return root_ / "dev"; }
  fs::path ById() const { return Dev() / "serial/by-id"; }

  // The text ends in a newline, as sysfs attributes do; the values expected from the listing have
  // none, so it has to trim them.
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }
  // A class entry whose device link points at devicePath (made under sys/devices).
  fs::path AddTty(const std::string& name, const std::string& devicePath) {
    const fs::path device = root_ / "sys/devices" / devicePath;
    fs::create_directories(device);
    fs::create_directories(Tty() / name);
    fs::create_directory_symlink(device, Tty() / name / "device");
    // A plain file stands in for the device node, so the listing must not insist on a character
    // device.
    Write(Dev() / name, "");
    return device;
  }
  // The last parts of the two directories matter: drivers/serial8250 and bus/platform are expected
  // as "serial8250 (platform)". The device directory must exist already, so AddTty comes first.
  static void AddDriver(const fs::path& device, const fs::path& driverDir,
                        const std::string& subsystemDir) {
    fs::create_directories(driverDir);
    fs::create_directories(subsystemDir);
    fs::create_directory_symlink(driverDir, device / "driver");
    fs::create_directory_symlink(subsystemDir, device / "subsystem");
  }

  fs::path root_;
};

TEST_F(FakeTree, UsbAdapterPlatformPortAndTheRestLeftOut) {
  // A USB serial adapter: the usb-serial port under its interface under the USB device.
  const fs::path usbPort = AddTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
  (void)usbPort;
  // The USB attributes lie two levels above the ttyUSB0 device, so the listing has to climb to
  // find them.
  const fs::path usbDevice = root_ / "sys/devices/pci0/usb1/1-1";
  Write(usbDevice / "idVendor", "0403");
  Write(usbDevice / "idProduct", "6001");
  Write(usbDevice / "manufacturer", "FTDI");
  Write(usbDevice / "product", "FT232R USB UART");
  Write(usbDevice / "serial", "A10K5");
  // The target is relative to the by-id directory; the listing must resolve it to match the port,
  // yet report the link's own path.
  fs::create_symlink("../../ttyUSB0", ById() / "usb-FTDI_FT232R_USB_UART_A10K5-if00-port0");

  // A platform UART behind the serial-base port and controller devices of newer kernels.
  const fs::path portDevice = AddTty("ttyS10", "platform/serial8250/ctrl/port0");
  Write(Tty() / "ttyS10/type", "4");
  // This nearest driver, "port" on serial-base, must not end up in the description: the listing
  // has to climb past it and past the controller.
  AddDriver(portDevice, root_ / "sys/bus/serial-base/drivers/port",
            (root_ / "sys/bus/serial-base").string());
  fs::create_directory_symlink(root_ / "sys/bus/serial-base",
                               portDevice.parent_path() / "subsystem");
  // Two levels up from ctrl/port0 is platform/serial8250, the device whose driver is to be named.
  AddDriver(portDevice.parent_path().parent_path(), root_ / "sys/bus/platform/drivers/serial8250",
            (root_ / "sys/bus/platform").string());

  // A serial-core port without a UART, and a virtual terminal without a device.
  AddTty("ttyS2", "platform/serial8250/ttyS2");
  // Type 0 marks a port without a UART and leaves it out, while the 4 of ttyS10 keeps that one in.
  Write(Tty() / "ttyS2/type", "0");
  fs::create_directories(Tty() / "tty1");

  const std::vector<PortInfo> ports = ListPortsUnder(Roots());
  // Fatal on a mismatch, because the checks below index both entries. ttyS10 comes first, as S
  // sorts before U.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].path, (Dev() / "ttyS10").string());
  EXPECT_EQ(ports[0].description, "serial8250 (platform)");
  EXPECT_EQ(ports[0].byId, "");
  EXPECT_FALSE(ports[0].usb);
  EXPECT_EQ(ports[0].vendorId, "");
  EXPECT_EQ(ports[1].path, (Dev() / "ttyUSB0").string());
  EXPECT_EQ(ports[1].description, "FTDI FT232R USB UART (USB 0403:6001, serial A10K5)");
  EXPECT_EQ(ports[1].byId, (ById() / "usb-FTDI_FT232R_USB_UART_A10K5-if00-port0").string());
  EXPECT_TRUE(ports[1].usb);
  EXPECT_EQ(ports[1].vendor, "FTDI");
  EXPECT_EQ(ports[1].product, "FT232R USB UART");
  EXPECT_EQ(ports[1].serialNumber, "A10K5");
  EXPECT_EQ(ports[1].vendorId, "0403");
  EXPECT_EQ(ports[1].productId, "6001");
}

TEST_F(FakeTree, UsbAdapterWithoutNamesAndTwoPortsInNaturalOrder) {
  // A CDC-ACM device that gives only its IDs, two of them: ttyACM10 after ttyACM2.
  for (const char* name : {"ttyACM10", "ttyACM2"}) {
    const std::string n = name;
    // Here the tty lies three levels below its USB device, against two for ttyUSB0 in the test
    // above, so a fixed number of steps up would not do.
    AddTty(n, "pci0/usb2/2-" + n + "/2-x:1.0/tty/" + n);
    const fs::path usbDevice = root_ / "sys/devices/pci0/usb2" / ("2-" + n);
    Write(usbDevice / "idVendor", "2341");
    Write(usbDevice / "idProduct", "0043");
  }
  const std::vector<PortInfo> ports = ListPortsUnder(Roots());
  ASSERT_EQ(ports.size(), 2u);
  // The ports were added in the opposite order, and character order would also put ttyACM10 first.
  EXPECT_EQ(ports[0].path, (Dev() / "ttyACM2").string());
  EXPECT_EQ(ports[1].path, (Dev() / "ttyACM10").string());
  // With no manufacturer, product or serial number the IDs stand alone, without parentheses.
  EXPECT_EQ(ports[0].description, "USB 2341:0043");
  EXPECT_TRUE(ports[0].usb);
  EXPECT_EQ(ports[0].vendor, "");
}

TEST_F(FakeTree, MissingTreesGiveAnEmptyList) {
  // Roots that do not exist are no error: an exception would fail the test here.
  EXPECT_TRUE(ListPortsUnder({root_ / "none", root_ / "none"}).empty());
}

#endif

}  // namespace
}  // namespace orlin::serial
