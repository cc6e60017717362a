// What the preview module offers the console that loads it: one entry point, found by name,
// returning a table of the capture chain's operations. The console and the module are built
// together, by the same compiler, so C++ types go across; the table names the version both
// were built at and the size of the settings, and a module of another build is refused.
//
// Every call that searches or starts takes the console's settings (capture_settings.h), which
// the module makes its own before it acts: the module keeps no settings of its own.
//
// Threads: as for the chain (preview.h): one control thread, the dialog's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture_settings.h"
#include "com_types.h"
#include "frame_sink.h"

namespace DShowPreview {

// One capture chain (a Preview inside the module).
class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  // As Preview::Start, with the stopped handler set first.
  virtual HRESULT Start(FrameSink* sink, const std::wstring& deviceName,
                        const CaptureSettings& settings,
                        std::function<void(const std::string&)> stopped) = 0;
  virtual void Stop() = 0;
  virtual bool HoldsChain() const = 0;
};

struct CaptureModule {
  const char* version;  // the project's version both sides must have been built at
  size_t settingsSize;  // sizeof(CaptureSettings) as the module sees it
  HRESULT (*init)();    // InitMediaFramework
  void (*uninit)();     // UninitMediaFramework
  bool (*ready)();      // MediaFrameworkReady
  // The friendly names of the devices the search would offer, in its order (nullopt: a name
  // that cannot be read).
  std::vector<std::optional<std::wstring>> (*deviceNames)(const CaptureSettings& settings);
  // A new session, owned by the caller (deleted through CaptureSession's destructor); null
  // when out of memory.
  CaptureSession* (*newSession)();
};

// The entry point's name, looked up with dlsym; its type.
inline constexpr char kCaptureModuleEntry[] = "orlin_capture_module";
using CaptureModuleEntry = const CaptureModule* (*)();

}  // namespace DShowPreview
