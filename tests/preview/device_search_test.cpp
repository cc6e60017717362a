#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_search.h"
#include "gst_result_codes.h"
#include "media_framework.h"
#include "test_pattern_camera.h"
#include "utf8.h"

namespace DShowPreview::test {
namespace {

TEST(ToLowerCopy, FoldsOnlyAToZ) {
  struct Case {
    std::wstring in, out;
  };
  const Case cases[] = {
      {L"USB Camera HD", L"usb camera hd"},
      {L"ABCXYZ", L"abcxyz"},
      {L"@[`{", L"@[`{"},  // the neighbours of A-Z and a-z
      {L"KAMERA \u00C4\u00D6\u00DC \u0130", L"kamera \u00C4\u00D6\u00DC \u0130"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToLowerCopy(c.in), c.out);
}

TEST(DeviceNameMatches, IsACaseInsensitiveSubstringOverAToZ) {
  struct Case {
    const wchar_t* needle;
    const wchar_t* device;
    bool matches;
  };
  const Case cases[] = {
      {L"", L"anything at all", true},
      {L"", L"", true},
      {L"usb cam", L"USB Camera HD", true},
      {L"usb cam", L"HD USB CAM", true},
      {L"cam usb", L"USB Camera HD", false},
      {L"cam usb", L"HD USB CAM", false},
      {L"CAMERA", L"Integrated Camera", true},
      {L"camera", L"Integrated Camera", true},
      {L"\u00E4", L"Kamera \u00C4", false},  // letters outside A-Z must match exactly
      {L"\u00C4", L"Kamera \u00C4", true},
      {L"Integrated Camera 2", L"Integrated Camera", false},  // a needle longer than the name
      {L"tegrated c", L"Integrated Camera", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceNameMatches(c.needle, c.device), c.matches)
        << std::string(c.needle, c.needle + wcslen(c.needle));
  }
}

class DeviceSearch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Succeeded(InitMediaFramework())); }
  void TearDown() override {
    for (GstElement* e : made) gst_object_unref(e);
    UninitMediaFramework();
  }

  // A device whose source is a fakesrc named after it, or that cannot be opened.
  CaptureDeviceCandidate Device(std::optional<std::wstring> name, bool opens,
                                std::vector<std::string>* opened) {
    const std::string label = name ? orlin::ToUtf8(*name) : "unnamed";
    return {name, [opens, opened, label]() -> GstElement* {
              opened->push_back(label);
              if (!opens) return nullptr;
              GstElement* e = gst_element_factory_make("fakesrc", label.c_str());
              return GST_ELEMENT(gst_object_ref_sink(e));
            }};
  }

  std::vector<GstElement*> made;
};

TEST_F(DeviceSearch, TakesTheFirstMatchingDeviceWhoseSourceCanBeMade) {
  std::vector<std::string> opened;
  const std::vector<CaptureDeviceCandidate> devices = {
      Device(std::nullopt, true, &opened),           // name cannot be read: passed over
      Device(L"Integrated Camera", false, &opened),  // matches, cannot be opened: passed over
      Device(L"Integrated Camera", true, &opened),   // taken
      Device(L"HD USB CAM", true, &opened),
  };
  GstElement* source = nullptr;
  std::wstring name = L"untouched";
  EXPECT_EQ(SelectCaptureDevice(devices, L"CAMERA", &source, &name), S_OK);
  ASSERT_NE(source, nullptr);
  made.push_back(source);
  EXPECT_EQ(name, L"Integrated Camera");
  EXPECT_EQ(opened, (std::vector<std::string>{"Integrated Camera", "Integrated Camera"}));
  EXPECT_FALSE(g_object_is_floating(source));

  opened.clear();
  EXPECT_EQ(SelectCaptureDevice(devices, L"usb cam", &source, nullptr), S_OK);
  made.push_back(source);
  EXPECT_STREQ(GST_OBJECT_NAME(source), "HD USB CAM");
  EXPECT_EQ(opened,
            (std::vector<std::string>{"HD USB CAM"}));  // names that do not match are not opened
}

TEST_F(DeviceSearch, AnEmptyNameTakesTheFirstDeviceWithAReadableNameThatOpens) {
  std::vector<std::string> opened;
  const std::vector<CaptureDeviceCandidate> devices = {
      Device(std::nullopt, true, &opened),
      Device(L"Broken", false, &opened),
      Device(L"Second", true, &opened),
  };
  GstElement* source = nullptr;
  std::wstring name;
  EXPECT_EQ(SelectCaptureDevice(devices, L"", &source, &name), S_OK);
  made.push_back(source);
  EXPECT_EQ(name, L"Second");
}

TEST_F(DeviceSearch, NoMatchGivesNotFoundANullSourceAndLeavesTheName) {
  std::vector<std::string> opened;
  const std::vector<CaptureDeviceCandidate> devices = {Device(L"USB Camera HD", true, &opened)};
  GstElement* source = reinterpret_cast<GstElement*>(&opened);
  std::wstring name = L"untouched";
  EXPECT_EQ(SelectCaptureDevice(devices, L"cam usb", &source, &name),
            static_cast<HRESULT>(0x80070490u));
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(name, L"untouched");
  EXPECT_EQ(SelectCaptureDevice({}, L"", &source, &name), HRESULT_NOT_FOUND);
  EXPECT_EQ(SelectCaptureDevice(devices, L"", nullptr, &name), E_POINTER);
  EXPECT_TRUE(opened.empty());
}

TEST_F(DeviceSearch, TheTestPatternCameraComesLastWhenEnabled) {
  EnableTestPatternCamera(true);
  std::vector<CaptureDeviceCandidate> devices = ListCaptureDevices();
  ASSERT_FALSE(devices.empty());
  ASSERT_TRUE(devices.back().friendlyName.has_value());
  EXPECT_EQ(*devices.back().friendlyName, L"Orlin Test Pattern Camera");
  GstElement* source = devices.back().createSource();
  ASSERT_NE(source, nullptr);
  made.push_back(source);

  EnableTestPatternCamera(false);
  devices = ListCaptureDevices();
  for (const CaptureDeviceCandidate& d : devices)
    EXPECT_NE(d.friendlyName, std::wstring(kTestPatternCameraName));
}

TEST(FindCaptureDevice, NeedsAPlaceForTheSourceAndAnInitialisedFramework) {
  // Each test runs in a process of its own: nothing has initialised the framework here.
  GstElement* source = nullptr;
  EXPECT_EQ(FindCaptureDevice(L"", nullptr, nullptr), E_POINTER);
  EXPECT_EQ(FindCaptureDevice(L"", &source, nullptr), CO_E_NOTINITIALIZED);
  EXPECT_EQ(source, nullptr);
}

TEST(MediaFramework, CountsItsUsers) {
  EXPECT_FALSE(MediaFrameworkReady());
  EXPECT_EQ(InitMediaFramework(), S_OK);
  EXPECT_EQ(InitMediaFramework(), S_FALSE);
  UninitMediaFramework();
  EXPECT_TRUE(MediaFrameworkReady());
  UninitMediaFramework();
  EXPECT_FALSE(MediaFrameworkReady());
  UninitMediaFramework();  // more than were initialised: harmless
  EXPECT_FALSE(MediaFrameworkReady());
  // GStreamer itself stays usable for the next start-up in this process.
  EXPECT_EQ(InitMediaFramework(), S_OK);
  UninitMediaFramework();
}

TEST(HresultFromGstError, MapsTheFailuresThePreviewReports) {
  struct Case {
    GQuark domain;
    int code;
    uint32_t hr;
  };
  ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
  const Case cases[] = {
      {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY, 0x800700AAu},
      {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED, 0x80070005u},
      {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, 0x80070490u},
      {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, 0x80004005u},
      {GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, 0x80040154u},
      {GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, 0x80040200u},
      {GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND, 0x80040154u},
      {GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, 0x80040200u},
      {GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, 0x80004005u},
      {GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, 0x80004005u},
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "test");
    EXPECT_EQ(static_cast<uint32_t>(HresultFromGstError(error)), c.hr)
        << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_EQ(HresultFromGstError(nullptr), E_FAIL);
}

}  // namespace
}  // namespace DShowPreview::test
