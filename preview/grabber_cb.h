// The frame callback: turns every frame a quarter turn clockwise into its own image buffer
// and composes the picture for the client area (black, the image scaled to fit and centred)
// into the frame sink that stands in for the picture control's window.
//
// Threads: construction and SetFormat before the first frame, or on the streaming thread
// between frames; BufferCB on the streaming thread, one frame at a time; AddRef, Release and
// QueryInterface on any thread. The accessors read the format and the image and are for the
// thread that delivers frames, or for any thread while none is delivered.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "com_types.h"
#include "compose_picture.h"
#include "frame_sink.h"
#include "frame_turn.h"

namespace DShowPreview {

// The turned image's size and pixel format, laid out as the platform's bitmap header.
struct BitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative: top-down, the first row is the top row
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // BI_RGB, 0
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  uint32_t bmiColors[1] = {0};
};

class GrabberCB final : public ISampleGrabberCB {
 public:
  // Reference count 1. hwnd is the sink drawn into (the picture control); it must outlive
  // every frame delivered to this object.
  explicit GrabberCB(FrameSink* hwnd);
  GrabberCB(const GrabberCB&) = delete;
  GrabberCB& operator=(const GrabberCB&) = delete;

  // Frame width W, height H, bytes per pixel, and whether the buffer holds the bottom row
  // first. Derives the strides and the image header and sizes the image buffer, all 0.
  void SetFormat(int width, int height, int bytesPerPixel, bool bottomUp);

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Always E_NOTIMPL: frames come through BufferCB.
  HRESULT SampleCB(double sampleTime, IMediaSample* sample) override;
  // Turns and draws one frame of H rows of SrcStride() bytes. Always S_OK. Skips the frame
  // (nothing turned, nothing drawn) when there is no sink, no buffer, a length that does not
  // cover H rows, or no valid format.
  HRESULT BufferCB(double sampleTime, const uint8_t* buffer, int32_t length) override;
  // The same for a frame whose rows lie `stride` bytes apart, as the producer laid them out
  // (at least W pixels; the last row needs only its pixels): turned where it lies, not copied.
  HRESULT BufferCBAtStride(double sampleTime, const uint8_t* buffer, size_t length,
                           ptrdiff_t stride);

  int SrcWidth() const { return m_srcWidth; }
  int SrcHeight() const { return m_srcHeight; }
  int SrcStride() const { return m_srcStride; }
  int BytesPerPixel() const { return m_bytesPerPixel; }
  bool BottomUp() const { return m_bottomUp; }
  int OutWidth() const { return m_outWidth; }
  int OutHeight() const { return m_outHeight; }
  int OutStride() const { return m_outStride; }
  const BitmapInfo& Bmi() const { return m_bmi; }
  const std::vector<uint8_t>& Pixels() const { return m_pixels; }

 private:
  // Only the last Release deletes the object.
  ~GrabberCB() = default;
  HRESULT TurnAndDraw(const uint8_t* buffer, ptrdiff_t stride);

  FrameSink* m_hwnd;
  std::atomic<int32_t> m_refCount{1};
  int32_t m_srcWidth = 0;
  int32_t m_srcHeight = 0;
  int32_t m_srcStride = 0;
  int32_t m_bytesPerPixel = 0;
  bool m_bottomUp = true;
  int32_t m_outWidth = 0;
  int32_t m_outHeight = 0;
  int32_t m_outStride = 0;
  BitmapInfo m_bmi;
  std::vector<uint8_t> m_pixels;
  // The kernel that turns this format's frames fastest, measured on the first of them.
  TurnChooser m_turn;
  // Nearest-neighbour columns of the last destination rectangle, kept between frames.
  ColumnMap m_columnMap;
};

}  // namespace DShowPreview
