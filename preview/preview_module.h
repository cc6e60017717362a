// The camera preview as the console reaches it: the capture chain (preview.h) and GStreamer
// with all it needs are in a module of their own, loaded the first time the preview is
// wanted, so that starting the console loads none of it. The module is installed at
// LIBDIR/orlin/orlin-preview-gstreamer.so and found relative to the running program (the build
// tree has the same layout); it must be a regular file, no symbolic link, owned by root or by
// the user, and writable by no one else, or it is refused.
//
// Result codes of loading it (with the cause in words, naming the path):
//   S_OK                    loaded (now or before)
//   HRESULT_MOD_NOT_FOUND   0x8007007E: "preview module not found: PATH"
//   E_ACCESSDENIED          0x80070005: "preview module refused: PATH is a symbolic link" (or
//                           is not a regular file, is owned by another user, can be written by
//                           other users, cannot be read)
//   HRESULT_BAD_EXE_FORMAT  0x800700C1: "preview module cannot be loaded: PATH: <the loader's
//                           reason>"
//   HRESULT_PROC_NOT_FOUND  0x8007007F: "preview module PATH has no entry point" (or is of
//                           another build)
//   E_NOTIMPL               0x80004001: this build has no preview (CaptureBuilt() is false)
// A failed load leaves nothing loaded and is tried again at the next call.
//
// Threads: the dialog's thread for the preview; the loading functions on any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com_types.h"
#include "frame_sink.h"

namespace DShowPreview {

class CaptureSession;

// Whether this build has the preview; false where it was built without GStreamer.
bool CaptureBuilt();

// Where the module is looked for: the path SetPreviewModulePath gave, else its place in the
// install layout relative to the running program.
std::string PreviewModulePath();
// Empty: back to the default. For tests and for running from elsewhere.
void SetPreviewModulePath(const std::string& path);
// The default for a program at that path (the running one's is read from the system).
std::string PreviewModulePathFor(const std::string& program);

HRESULT LoadPreviewModule(std::string* why = nullptr);
bool PreviewModuleLoaded();

// The media framework inside the module (media_framework.h), the module loaded first; a
// failure to load is returned as LoadPreviewModule returns it.
HRESULT InitModuleFramework(std::string* why = nullptr);
void UninitModuleFramework();
bool ModuleFrameworkReady();

// The friendly names of the devices the search offers now, in its order; loads the module
// (empty when it cannot be loaded).
std::vector<std::wstring> CaptureDeviceNames();

// A capture chain in the loaded module, as preview.h describes it. Start returns
// CO_E_NOTINITIALIZED while the module is not loaded (InitModuleFramework loads it).
class LoadedPreview {
 public:
  LoadedPreview();
  // Does what Stop does.
  ~LoadedPreview();
  LoadedPreview(const LoadedPreview&) = delete;
  LoadedPreview& operator=(const LoadedPreview&) = delete;

  HRESULT Start(FrameSink* sink, const std::wstring& deviceName);
  void Stop();
  bool HoldsChain() const;

  using StoppedHandler = std::function<void(const std::string& reason)>;
  // Set it before Start.
  void SetStoppedHandler(StoppedHandler handler) { m_stoppedHandler = std::move(handler); }

 private:
  std::unique_ptr<CaptureSession> m_session;
  StoppedHandler m_stoppedHandler;
};

}  // namespace DShowPreview
