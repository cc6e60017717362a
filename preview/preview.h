// The camera preview: finds the video input device, builds and runs the capture chain
//
//   source -> decodebin -> videoconvert -> appsink (video/x-raw, format=BGR)
//
// whose app sink hands every frame to a GrabberCB on GStreamer's streaming thread (at most one
// frame queued, late frames dropped, no clock sync, so latency cannot build up), and tears it
// all down again. The callback draws into the frame sink given to Start.
//
// Result codes of Start:
//   S_OK                    the chain runs (frames follow on the streaming thread)
//   HRESULT_NOT_FOUND       0x80070490: no video input device matches the name
//   CO_E_NOTINITIALIZED     0x800401F0: InitMediaFramework has not been called
//   REGDB_E_CLASSNOTREG     0x80040154: a GStreamer element is not installed
//   VFW_E_CANNOT_CONNECT    0x80040217: the elements of the chain do not link
//   E_NOINTERFACE           0x80004002: the app sink element is not an app sink
//   E_OUTOFMEMORY           0x8007000E: the callback or the pipeline cannot be allocated
//   E_FAIL                  0x80004005: an element refuses to join the pipeline
//   HRESULT_TIMEOUT         0x800705B4: the chain runs but no frame came within FirstFrameLimit()
//                           (capture_settings.h)
//   the failure of starting the chain, or an error of the chain before its first frame, after
//   gst_result_codes.h (busy device, no permission, no decodable video, failed negotiation, ...)
// Start returns S_OK only once the first frame has reached the callback; on any failure after
// the chain was set running, the chain is torn down again before Start returns.
//
// It lives in the preview module (GStreamer and all it needs), which the console loads at the
// first Open Video (preview_module.h); tests of the chain link it directly.
//
// Threads: Start, Stop, SetStoppedHandler and the destructor on one control thread (the
// dialog's).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "capture_settings.h"
#include "com_types.h"
#include "frame_sink.h"
#include "media_framework.h"

typedef struct _GstElement GstElement;
typedef struct _GstAppSink GstAppSink;
typedef struct _GstBus GstBus;

namespace DShowPreview {

class GrabberCB;
struct AppSinkHook;
class ChainWatch;

class Preview {
 public:
  Preview() = default;
  // Does what Stop does.
  ~Preview();
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // Stops and releases any previous chain, then builds and runs a new one that draws into
  // hwnd (which must outlive the next Stop). The device name selects the device as
  // FindCaptureDevice does; an empty one takes the first device. On failure what was built
  // stays held until the next Stop or Start.
  HRESULT Start(FrameSink* hwnd, const std::wstring& deviceName);
  // Unhooks the callback, stops the chain and releases everything. When it returns, no frame
  // is delivered and none is being drawn. Safe at any time, any number of times.
  void Stop();

  // Whether anything is held: a running chain, or what a failed Start built.
  bool HoldsChain() const { return m_graph != nullptr; }

  // Told once when a chain that Start reported as running fails (the device went away, a
  // streaming error), with GStreamer's reason; called on a thread of GStreamer's, never once
  // Stop has returned. The chain stays held until Stop. Set it before Start.
  using StoppedHandler = std::function<void(const std::string& reason)>;
  void SetStoppedHandler(StoppedHandler handler) { m_stoppedHandler = std::move(handler); }

 private:
  HRESULT Build(const std::wstring& deviceName);

  FrameSink* m_hwnd = nullptr;      // the picture control's sink; set by Start, cleared by Stop
  GstElement* m_graph = nullptr;    // the pipeline
  GstElement* m_builder = nullptr;  // decodebin: inserts the decoders the source needs
  GstElement* m_control = nullptr;  // the pipeline, held from running it to stopping it
  GstBus* m_events = nullptr;       // the pipeline's bus; held, not read while running
  GstElement* m_source = nullptr;   // the source, held by Start only while it builds
  GstElement* m_grabberFilter = nullptr;  // the app sink as an element
  GstAppSink* m_grabber = nullptr;        // the same, as an app sink
  GstElement* m_converter = nullptr;      // videoconvert: any raw format to BGR
  AppSinkHook* m_hook = nullptr;          // what the app sink's callback reaches; holds a reference
  GrabberCB* m_callback = nullptr;        // one reference
  std::shared_ptr<ChainWatch> m_watch;  // the bus's errors and the first frame; shared with the bus
  StoppedHandler m_stoppedHandler;
};

}  // namespace DShowPreview
