// What the app sink's callback does with each frame, apart from GStreamer: configures the
// frame callback when the negotiated geometry changes, and hands it the frame's rows at the
// stride the frame has.
//
// Threads: the streaming thread only, one frame at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grabber_cb.h"

namespace DShowPreview {

// The four values of a negotiated format that the callback's SetFormat takes.
struct FrameGeometry {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  bool bottomUp = false;

  friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};

class SampleDelivery {
 public:
  // Holds a reference to callback (the hooked grabber's) until destroyed.
  explicit SampleDelivery(GrabberCB* callback);
  ~SampleDelivery();
  SampleDelivery(const SampleDelivery&) = delete;
  SampleDelivery& operator=(const SampleDelivery&) = delete;

  // One frame: `size` readable bytes at data, rows `stride` bytes apart as the producer laid
  // them out; turned where it lies. One too short for its rows is skipped.
  void Deliver(const FrameGeometry& geometry, const uint8_t* data, size_t size, ptrdiff_t stride,
               double sampleTime);

 private:
  GrabberCB* m_callback;
  FrameGeometry m_geometry;
  bool m_configured = false;
};

}  // namespace DShowPreview
