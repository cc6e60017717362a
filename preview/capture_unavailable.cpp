// The preview's stand-in where the console is built without GStreamer: there is no module to
// load, nothing can be captured, and the console says so when Open Video is pressed.
#include "capture_module.h"
#include "preview_module.h"

namespace DShowPreview {

bool CaptureBuilt() { return false; }

std::string PreviewModulePath() { return {}; }
void SetPreviewModulePath(const std::string& /*path*/) {}
std::string PreviewModulePathFor(const std::string& /*program*/) { return {}; }

HRESULT LoadPreviewModule(std::string* why) {
  if (why != nullptr) *why = "this build has no video";
  return E_NOTIMPL;
}
bool PreviewModuleLoaded() { return false; }

HRESULT InitModuleFramework(std::string* why) { return LoadPreviewModule(why); }
void UninitModuleFramework() {}
bool ModuleFrameworkReady() { return false; }

std::vector<std::wstring> CaptureDeviceNames() { return {}; }

LoadedPreview::LoadedPreview() = default;
LoadedPreview::~LoadedPreview() = default;
HRESULT LoadedPreview::Start(FrameSink* /*sink*/, const std::wstring& /*deviceName*/) {
  return E_NOTIMPL;
}
void LoadedPreview::Stop() {}
bool LoadedPreview::HoldsChain() const { return false; }

}  // namespace DShowPreview
