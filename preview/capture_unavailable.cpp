// The capture chain's stand-in where the console is built without GStreamer: nothing can be
// captured, nothing is ever held, and the console says so when Open Video is pressed.
#include <atomic>

#include "media_framework.h"
#include "preview.h"
#include "test_pattern_camera.h"

namespace DShowPreview {
namespace {

std::atomic<bool> g_testPattern{false};
std::atomic<bool> g_realCameras{true};

}  // namespace

bool CaptureBuilt() { return false; }

HRESULT InitMediaFramework() { return E_FAIL; }
void UninitMediaFramework() {}
bool MediaFrameworkReady() { return false; }

void EnableTestPatternCamera(bool enabled) { g_testPattern.store(enabled); }
bool TestPatternCameraEnabled() { return g_testPattern.load(); }
void EnableRealCameras(bool enabled) { g_realCameras.store(enabled); }
bool RealCamerasEnabled() { return g_realCameras.load(); }
GstElement* CreateTestPatternSource() { return nullptr; }

Preview::~Preview() { Stop(); }

HRESULT Preview::Start(FrameSink* /*hwnd*/, const std::wstring& /*deviceName*/) {
  return E_NOTIMPL;
}

void Preview::Stop() { m_hwnd = nullptr; }

}  // namespace DShowPreview
