// Where the frame callback puts the finished pictures: the stand-in for the picture control's
// window. The callback composes each picture on the streaming thread into a canvas that the
// sink lends it, and hands it back; the sink shows the latest one on its own thread.
#pragma once

#include <cstdint>

namespace DShowPreview {

struct ClientSize {
  int width = 0;
  int height = 0;
};

// A picture of width x height pixels, each a 32-bit word 0xFFRRGGBB (QImage::Format_RGB32),
// rows `stride` bytes apart, top row first. Null pixels: no canvas could be had.
struct Canvas {
  uint8_t* pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

// Threads: ClientSizeNow may be called from any thread. BeginFrame and EndFrame are called by
// one producer thread at a time (the preview's streaming thread). A BeginFrame that is not
// followed by EndFrame abandons its canvas, which the next BeginFrame lends again. None of them
// blocks or waits for the thread that shows the pictures, so stopping a producer can never
// deadlock against a frame. A sink must outlive every producer that writes to it.
class FrameSink {
 public:
  // The size of the area the pictures fill, 0 x 0 while it has none.
  virtual ClientSize ClientSizeNow() const = 0;
  // A canvas of exactly width x height pixels to draw the next picture into; its contents are
  // undefined. Allocates only when the size differs from the canvas it lends next; null
  // pixels when that allocation fails.
  virtual Canvas BeginFrame(int width, int height) = 0;
  // The canvas lent by BeginFrame is finished; it becomes the latest picture (latest wins).
  virtual void EndFrame() = 0;

 protected:
  ~FrameSink() = default;
};

}  // namespace DShowPreview
