// The preview module's entry point: the capture chain behind the table of capture_module.h.
// Only this function is exported; everything else in the module is hidden. Where the console
// loads no module, it is linked into the console and called directly.
#include "capture_module.h"

#include <new>

#include "device_search.h"
#include "media_framework.h"
#include "orlin_version.h"
#include "preview.h"

namespace DShowPreview {
namespace {

class ChainSession final : public CaptureSession {
 public:
  HRESULT Start(FrameSink* sink, const std::wstring& deviceName, const CaptureSettings& settings,
                std::function<void(const std::string&)> stopped) override {
    ApplyCaptureSettings(settings);
    m_preview.SetStoppedHandler(std::move(stopped));
    return m_preview.Start(sink, deviceName);
  }
  void Stop() override { m_preview.Stop(); }
  bool HoldsChain() const override { return m_preview.HoldsChain(); }

 private:
  Preview m_preview;
};

std::vector<std::optional<std::wstring>> DeviceNames(const CaptureSettings& settings) {
  ApplyCaptureSettings(settings);
  std::vector<std::optional<std::wstring>> names;
  for (const CaptureDeviceCandidate& device : ListCaptureDevices())
    names.push_back(device.friendlyName);
  return names;
}

CaptureSession* NewSession() { return new (std::nothrow) ChainSession; }

constexpr CaptureModule kModule = {
    ORLIN_VERSION,        sizeof(CaptureSettings), InitMediaFramework,
    UninitMediaFramework, MediaFrameworkReady,     DeviceNames,
    NewSession,
};

}  // namespace
}  // namespace DShowPreview

#ifdef _WIN32
#define ORLIN_CAPTURE_ENTRY  // linked into the console there, not exported
#else
#define ORLIN_CAPTURE_ENTRY __attribute__((visibility("default")))
#endif

extern "C" ORLIN_CAPTURE_ENTRY const DShowPreview::CaptureModule* orlin_capture_module() {
  return &DShowPreview::kModule;
}
