/*
 * Checks how a port name given by the user becomes the path to open, on Windows and on POSIX.
 * Tables of name and expected path drive the parameterized tests; the POSIX function can also
 * fail, so separate tests cover its byte limit and the names it refuses. No device is opened, so
 * both halves run without a port.
 */
#include <gtest/gtest.h>

#include "port_path.h"

namespace orlin::serial {
namespace {

struct WindowsCase {
  const char* what;  // the case's test name
  std::wstring name;
  std::wstring path;
};

class WindowsPortPathTest : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsPortPathTest, BuildsDevicePath) {
  EXPECT_EQ(WindowsPortPath(GetParam().name), GetParam().path);
}

// A result holds at most 63 characters: the 4 of the prefix and 59 of the name. A longer name is
// cut without an error, and a prefix already present is not added twice. The text in what becomes
// part of the test's name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Names, WindowsPortPathTest,
    ::testing::Values(
        WindowsCase{"ComName", L"COM5", L"\\\\.\\COM5"},
        WindowsCase{"DevicePath", L"\\\\.\\COM12", L"\\\\.\\COM12"},
        WindowsCase{"LongDevicePath", L"\\\\.\\" + std::wstring(70, L'x'),
                    L"\\\\.\\" + std::wstring(59, L'x')},
        // 70 characters: the prefix and the first 59 of them.
        WindowsCase{"LongName", std::wstring(70, L'a'), L"\\\\.\\" + std::wstring(59, L'a')},
        WindowsCase{"LongestName", std::wstring(59, L'b'), L"\\\\.\\" + std::wstring(59, L'b')}),
    [](const ::testing::TestParamInfo<WindowsCase>& info) { return std::string(info.param.what); });

struct PosixCase {
  const char* what;  // the case's test name
  std::wstring name;
  std::string path;
};

class PosixPortPathTest : public ::testing::TestWithParam<PosixCase> {};

TEST_P(PosixPortPathTest, BuildsPath) {
  std::string path;
  std::string error;
  ASSERT_TRUE(PosixPortPath(GetParam().name, 4095, path, error)) << error;
  EXPECT_EQ(path, GetParam().path);
}

// Only a name without a slash gets /dev/ in front. Wide characters come out as UTF-8: U+00E9 as
// two bytes, U+20AC as three.
INSTANTIATE_TEST_SUITE_P(
    Names, PosixPortPathTest,
    ::testing::Values(PosixCase{"BareName", L"ttyUSB0", "/dev/ttyUSB0"},
                      PosixCase{"AbsolutePath", L"/dev/pts/3", "/dev/pts/3"},
                      PosixCase{"RelativePath", L"./ttyS9", "./ttyS9"},
                      PosixCase{"NonAsciiPath", L"/dev/serial/by-id/usb-\u00e9\u20ac",
                                "/dev/serial/by-id/usb-\xc3\xa9\xe2\x82\xac"}),
    [](const ::testing::TestParamInfo<PosixCase>& info) { return std::string(info.param.what); });

// The limit is inclusive, and a refusal leaves the caller's path untouched.
TEST(PosixPortPath, LongPathIsRefusedNotCut) {
  std::string path = "unchanged";
  std::string error;
  const std::wstring name = L"/dev/" + std::wstring(20, L'p');  // 25 bytes
  EXPECT_TRUE(PosixPortPath(name, 25, path, error));
  EXPECT_EQ(path.size(), 25u);
  // The successful call overwrote path, so the marker is set again.
  path = "unchanged";
  EXPECT_FALSE(PosixPortPath(name, 24, path, error));
  EXPECT_EQ(path, "unchanged");
  EXPECT_NE(error.find("longer"), std::string::npos) << error;
}

TEST(PosixPortPath, BareNameCountsTheDevicePrefix) {
  std::string path;
  std::string error;
  EXPECT_FALSE(PosixPortPath(std::wstring(20, L'n'), 24, path, error));  // /dev/ + 20 = 25
}

TEST(PosixPortPath, RefusesNamesThatAreNoPath) {
  // Empty, an embedded NUL (the explicit length 6 keeps what follows it), and a lone surrogate,
  // which has no UTF-8 form.
  const std::wstring cases[] = {L"", std::wstring(L"tty\0S0", 6),
                                std::wstring(1, static_cast<wchar_t>(0xD800))};
  for (const std::wstring& name : cases) {
    std::string path;
    std::string error;
    EXPECT_FALSE(PosixPortPath(name, 4095, path, error)) << name.size();
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace orlin::serial
