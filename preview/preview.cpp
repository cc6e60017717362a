#include "preview.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>

#include "delivery_gate.h"
#include "device_search.h"
#include "grabber_cb.h"
#include "gst_result_codes.h"
#include "sample_delivery.h"
#include "tsan_handoff.h"
#include "utf8.h"

namespace DShowPreview {

// What the chain reports while Start waits and after: the first frame that reached the
// callback, and the errors on the bus (seen by the bus's sync handler on whichever thread
// posts them). Before Start has returned the first error fails the start; after a good start
// the first error goes to the stopped handler, once, until the watch is disarmed.
class ChainWatch {
 public:
  // Streaming thread, after a frame has been delivered.
  void FrameDelivered() {
    if (m_frameSeen.load(std::memory_order_acquire)) return;
    std::lock_guard lock(m_mutex);
    m_frameSeen.store(true, std::memory_order_release);
    m_changed.notify_all();
  }

  // Any thread.
  void Error(HRESULT hr, const std::string& reason) {
    std::lock_guard lock(m_mutex);
    if (!m_started) {
      if (!m_failed) m_failure = hr;
      m_failed = true;
      m_changed.notify_all();
      return;
    }
    if (m_reported || !m_stopped) return;
    m_reported = true;
    // Only hands the reason on (the dialog queues it): never waits, so holding the lock is safe.
    m_stopped(reason);
  }

  // Control thread: the failure that an error set, or E_FAIL when there was none.
  HRESULT Failure() {
    std::lock_guard lock(m_mutex);
    return m_failed ? m_failure : E_FAIL;
  }

  // Control thread: waits, bounded, for the first frame or an error. On S_OK later errors go
  // to `stopped`.
  HRESULT WaitForFirstFrame(std::chrono::milliseconds limit, Preview::StoppedHandler stopped) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [this] { return m_failed || m_frameSeen.load(); });
    if (m_failed) return m_failure;
    if (!m_frameSeen.load()) return HRESULT_TIMEOUT;
    m_started = true;
    m_stopped = std::move(stopped);
    return S_OK;
  }

  // Control thread: from here on nothing is handed on.
  void Disarm() {
    std::lock_guard lock(m_mutex);
    m_started = true;
    m_reported = true;
    m_stopped = nullptr;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::atomic<bool> m_frameSeen{false};
  bool m_started = false;
  bool m_failed = false;
  HRESULT m_failure = E_FAIL;
  bool m_reported = false;
  Preview::StoppedHandler m_stopped;
};

// What the app sink's callback reaches: the gate that hooks and unhooks the frame callback,
// the delivery to it, the video info of the caps last seen, and the watch told of frames.
struct AppSinkHook {
  AppSinkHook(GrabberCB* callback, ChainWatch* chainWatch)
      : delivery(callback), watch(chainWatch) {}
  ~AppSinkHook() {
    if (caps != nullptr) gst_caps_unref(caps);
  }
  AppSinkHook(const AppSinkHook&) = delete;
  AppSinkHook& operator=(const AppSinkHook&) = delete;

  DeliveryGate gate;
  SampleDelivery delivery;
  GstCaps* caps = nullptr;
  GstVideoInfo info{};
  bool infoValid = false;
  ChainWatch* watch;  // outlives the hook
};

namespace {

GstElement* MakeElement(const char* factory, const char* name) {
  GstElement* element = gst_element_factory_make(factory, name);
  if (element != nullptr) gst_object_ref_sink(element);
  return element;
}

template <class T>
void ReleaseObject(T*& object) {
  if (object != nullptr) gst_object_unref(object);
  object = nullptr;
}

// Streaming thread, inside the gate. True when the frame reached the callback.
bool DeliverSample(AppSinkHook& hook, GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (caps == nullptr || buffer == nullptr) return false;
  if (caps != hook.caps) {
    const bool same = hook.caps != nullptr && gst_caps_is_equal(caps, hook.caps);
    gst_caps_replace(&hook.caps, caps);
    if (!same) hook.infoValid = gst_video_info_from_caps(&hook.info, caps);
  }
  if (!hook.infoValid) return false;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &hook.info, buffer, GST_MAP_READ)) return false;
  const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const GstMapInfo& map = frame.map[0];
  const size_t available = map.size - static_cast<size_t>(data - map.data);
  // GStreamer's raw video is top-down.
  FrameGeometry geometry;
  geometry.width = GST_VIDEO_FRAME_WIDTH(&frame);
  geometry.height = GST_VIDEO_FRAME_HEIGHT(&frame);
  geometry.bytesPerPixel = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
  geometry.bottomUp = false;
  const double sampleTime = GST_BUFFER_PTS_IS_VALID(buffer)
                                ? static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND
                                : 0.0;
  hook.delivery.Deliver(geometry, data, available, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                        sampleTime);
  gst_video_frame_unmap(&frame);
  return true;
}

// Streaming thread: every frame the app sink takes.
GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) {
  auto* hook = static_cast<AppSinkHook*>(data);
  HandOffAcquire(hook);
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
    if (hook->gate.Enter()) {
      if (DeliverSample(*hook, sample)) hook->watch->FrameDelivered();
      hook->gate.Leave();
    }
    gst_sample_unref(sample);
  }
  HandOffRelease(hook);
  return GST_FLOW_OK;
}

// Streaming thread: decodebin found the source's stream; a pad that is not raw video does
// not link to the converter and is left alone.
void OnDecodedPad(GstElement*, GstPad* pad, gpointer converter) {
  GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(converter), "sink");
  if (sinkPad == nullptr) return;
  if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

// Whichever thread posts to the bus: errors go to the watch; nothing is kept on the bus, so
// it cannot fill up while nobody reads it.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const HRESULT hr = HresultFromGstError(error);
    const std::string reason =
        error != nullptr && error->message != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    (*static_cast<std::shared_ptr<ChainWatch>*>(data))->Error(hr, reason);
  }
  return GST_BUS_DROP;
}

void ForgetWatch(gpointer data) { delete static_cast<std::shared_ptr<ChainWatch>*>(data); }

}  // namespace

Preview::~Preview() { Stop(); }

HRESULT Preview::Start(FrameSink* hwnd, const std::wstring& deviceName) {
  Stop();
  m_hwnd = hwnd;
  HRESULT hr = Build(deviceName);
  // The pipeline holds the source from here on.
  ReleaseObject(m_source);
  if (Failed(hr) || m_control == nullptr) return hr;
  // Running is not yet showing: a source may deliver nothing a picture can be made of.
  hr = m_watch->WaitForFirstFrame(FirstFrameLimit(), m_stoppedHandler);
  if (Failed(hr)) Stop();
  return hr;
}

HRESULT Preview::Build(const std::wstring& deviceName) {
  if (!MediaFrameworkReady()) return CO_E_NOTINITIALIZED;
  m_graph = gst_pipeline_new("Orlin preview");
  if (m_graph == nullptr) return E_OUTOFMEMORY;
  gst_object_ref_sink(m_graph);
  m_builder = MakeElement("decodebin", "Decoder");
  if (m_builder == nullptr) return REGDB_E_CLASSNOTREG;
  if (!gst_bin_add(GST_BIN(m_graph), m_builder)) return E_FAIL;

  std::wstring friendlyName;
  const HRESULT found = FindCaptureDevice(deviceName, &m_source, &friendlyName);
  if (Failed(found)) return found;
  // The source joins under the device's name, unless another element has that name.
  const std::string name = orlin::ToUtf8(friendlyName);
  if (GstElement* clash = gst_bin_get_by_name(GST_BIN(m_graph), name.c_str())) {
    gst_object_unref(clash);
  } else {
    gst_object_set_name(GST_OBJECT(m_source), name.c_str());
  }
  if (!gst_bin_add(GST_BIN(m_graph), m_source)) return E_FAIL;

  m_grabberFilter = MakeElement("appsink", "SampleGrabber");
  if (m_grabberFilter == nullptr) return REGDB_E_CLASSNOTREG;
  if (!GST_IS_APP_SINK(m_grabberFilter)) return E_NOINTERFACE;
  m_grabber = GST_APP_SINK(gst_object_ref(m_grabberFilter));
  GstCaps* bgr = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
  gst_app_sink_set_caps(m_grabber, bgr);
  gst_caps_unref(bgr);
  // One frame queued at most, older ones dropped, no waiting for the clock, no frame kept.
  gst_app_sink_set_max_buffers(m_grabber, 1);
  gst_app_sink_set_drop(m_grabber, TRUE);
  g_object_set(m_grabberFilter, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
  if (!gst_bin_add(GST_BIN(m_graph), m_grabberFilter)) return E_FAIL;

  m_converter = MakeElement("videoconvert", "Converter");
  if (m_converter == nullptr) return REGDB_E_CLASSNOTREG;
  if (!gst_bin_add(GST_BIN(m_graph), m_converter)) return E_FAIL;

  if (!gst_element_link(m_source, m_builder)) return VFW_E_CANNOT_CONNECT;
  g_signal_connect(m_builder, "pad-added", G_CALLBACK(OnDecodedPad), m_converter);
  if (!gst_element_link(m_converter, m_grabberFilter)) return VFW_E_CANNOT_CONNECT;

  m_callback = new (std::nothrow) GrabberCB(m_hwnd);
  if (m_callback == nullptr) return E_OUTOFMEMORY;
  m_watch = std::make_shared<ChainWatch>();
  m_hook = new (std::nothrow) AppSinkHook(m_callback, m_watch.get());
  if (m_hook == nullptr) return E_OUTOFMEMORY;
  m_hook->gate.Open();
  HandOffRelease(m_hook);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = OnNewSample;
  gst_app_sink_set_callbacks(m_grabber, &callbacks, m_hook, nullptr);

  m_events = gst_element_get_bus(m_graph);
  gst_bus_set_sync_handler(m_events, OnBusMessage, new std::shared_ptr<ChainWatch>(m_watch),
                           ForgetWatch);
  m_control = GST_ELEMENT(gst_object_ref(m_graph));
  if (gst_element_set_state(m_control, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return m_watch->Failure();
  }
  return S_OK;
}

void Preview::Stop() {
  // Whatever the chain reports from here on is the end of it, not news.
  if (m_watch) m_watch->Disarm();
  // Unhook the callback: after this no frame reaches it and none is being drawn.
  if (m_grabber != nullptr) {
    GstAppSinkCallbacks none{};
    gst_app_sink_set_callbacks(m_grabber, &none, nullptr, nullptr);
  }
  if (m_hook != nullptr) m_hook->gate.CloseAndDrain();
  // Returns once the streaming threads have stopped.
  if (m_control != nullptr) gst_element_set_state(m_control, GST_STATE_NULL);

  // The bus keeps the watch until no thread uses the handler any more.
  if (m_events != nullptr) gst_bus_set_sync_handler(m_events, nullptr, nullptr, nullptr);
  ReleaseObject(m_events);
  ReleaseObject(m_control);
  ReleaseObject(m_source);
  ReleaseObject(m_grabber);
  ReleaseObject(m_grabberFilter);
  ReleaseObject(m_converter);
  ReleaseObject(m_builder);
  ReleaseObject(m_graph);
  if (m_hook != nullptr) {
    // The last frame that touched the hook happened before the pipeline stopped.
    HandOffAcquire(m_hook);
    delete m_hook;
    m_hook = nullptr;
  }
  if (m_callback != nullptr) {
    m_callback->Release();
    m_callback = nullptr;
  }
  m_watch.reset();
  m_hwnd = nullptr;
}

}  // namespace DShowPreview
