#include "test_pattern_camera.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace DShowPreview {
namespace {

std::atomic<bool>& EnabledFlag() {
  static std::atomic<bool> flag{[] {
    const char* value = std::getenv("ORLIN_TEST_CAMERA");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }()};
  return flag;
}

std::atomic<bool> g_realCameras{true};
std::mutex g_sourceMutex;
std::string g_source;

}  // namespace

void EnableTestPatternCamera(bool enabled) { EnabledFlag().store(enabled); }

bool TestPatternCameraEnabled() { return EnabledFlag().load(); }

void EnableRealCameras(bool enabled) { g_realCameras.store(enabled); }

bool RealCamerasEnabled() { return g_realCameras.load(); }

void SetTestPatternSource(const std::string& description) {
  std::lock_guard lock(g_sourceMutex);
  g_source = description;
}

GstElement* CreateTestPatternSource() {
  // Bars that scroll sideways: a moving picture whose orientation shows at a glance.
  static const char* const kDescription =
      "videotestsrc is-live=true pattern=smpte horizontal-speed=2 "
      "! capsfilter caps=video/x-raw,format=YUY2,width=640,height=480,framerate=30/1";
  std::string description;
  {
    std::lock_guard lock(g_sourceMutex);
    description = g_source.empty() ? kDescription : g_source;
  }
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  g_clear_error(&error);
  if (bin == nullptr) return nullptr;
  gst_object_ref_sink(bin);
  return bin;
}

}  // namespace DShowPreview
