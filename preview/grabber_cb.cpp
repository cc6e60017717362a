#include "grabber_cb.h"

#include <cstdint>
#include <limits>
#include <new>

#include "fit_and_centre.h"

namespace DShowPreview {

GrabberCB::GrabberCB(FrameSink* hwnd) : m_hwnd(hwnd) {}

void GrabberCB::SetFormat(int width, int height, int bytesPerPixel, bool bottomUp) {
  m_srcWidth = width;
  m_srcHeight = height;
  m_bytesPerPixel = bytesPerPixel;
  m_bottomUp = bottomUp;
  m_outWidth = height;
  m_outHeight = width;

  // Sizes a frame length (a 32-bit count) cannot describe are not taken on: no stride, no
  // image, and every frame is skipped.
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  const int64_t srcStride = (int64_t{bytesPerPixel} * width + 3) & ~int64_t{3};
  const int64_t outStride = (int64_t{bytesPerPixel} * height + 3) & ~int64_t{3};
  const bool usable = width > 0 && height > 0 && bytesPerPixel > 0 &&
                      srcStride * height <= kLimit && outStride * width <= kLimit;
  m_srcStride = usable ? static_cast<int32_t>(srcStride) : 0;
  m_outStride = usable ? static_cast<int32_t>(outStride) : 0;

  m_bmi = BitmapInfo{};
  m_bmi.bmiHeader.biSize = 40;
  m_bmi.bmiHeader.biWidth = m_outWidth;
  m_bmi.bmiHeader.biHeight = -m_outHeight;
  m_bmi.bmiHeader.biPlanes = 1;
  m_bmi.bmiHeader.biBitCount = static_cast<uint16_t>(bytesPerPixel * 8);
  m_bmi.bmiHeader.biCompression = 0;

  m_pixels.clear();
  if (!usable) return;
  try {
    m_pixels.assign(static_cast<size_t>(m_outStride) * static_cast<size_t>(m_outHeight), 0);
  } catch (const std::bad_alloc&) {
    // No image buffer: frames are skipped until a format fits.
    m_pixels = {};
  }
}

HRESULT GrabberCB::QueryInterface(const GUID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
    *object = static_cast<ISampleGrabberCB*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG GrabberCB::AddRef() {
  return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG GrabberCB::Release() {
  const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;  // frees the image buffer with the object
  return static_cast<ULONG>(count);
}

HRESULT GrabberCB::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

HRESULT GrabberCB::BufferCB(double, const uint8_t* buffer, int32_t length) {
  if (m_hwnd == nullptr || buffer == nullptr || length <= 0 || m_srcWidth <= 0 ||
      m_srcHeight <= 0 || m_bytesPerPixel <= 0) {
    return S_OK;
  }
  // The frame must hold all H rows, so that no byte beyond the given length is read.
  if (length < int64_t{m_srcStride} * m_srcHeight) return S_OK;
  return TurnAndDraw(buffer, m_srcStride);
}

HRESULT GrabberCB::BufferCBAtStride(double, const uint8_t* buffer, size_t length,
                                    ptrdiff_t stride) {
  if (m_hwnd == nullptr || buffer == nullptr || length == 0 || m_srcWidth <= 0 ||
      m_srcHeight <= 0 || m_bytesPerPixel <= 0) {
    return S_OK;
  }
  // Rows that do not overlap, each within the given length.
  const int64_t rowBytes = int64_t{m_srcWidth} * m_bytesPerPixel;
  if (stride < rowBytes || stride > std::numeric_limits<int32_t>::max() ||
      static_cast<uint64_t>(length) <
          static_cast<uint64_t>((m_srcHeight - 1) * int64_t{stride} + rowBytes)) {
    return S_OK;
  }
  return TurnAndDraw(buffer, stride);
}

HRESULT GrabberCB::TurnAndDraw(const uint8_t* buffer, ptrdiff_t stride) {
  // Only 3- and 4-byte pixels are turned, and only into an image buffer that exists.
  if ((m_bytesPerPixel != 3 && m_bytesPerPixel != 4) || m_pixels.empty()) return S_OK;

  TurnGeometry geometry;
  geometry.width = m_srcWidth;
  geometry.height = m_srcHeight;
  geometry.bytesPerPixel = m_bytesPerPixel;
  geometry.srcStride = static_cast<int>(stride);
  geometry.outStride = m_outStride;
  geometry.bottomUp = m_bottomUp;
  m_turn.Turn(geometry, buffer, m_pixels.data());

  const ClientSize client = m_hwnd->ClientSizeNow();
  if (client.width <= 0 || client.height <= 0) return S_OK;
  const DestRect dest = FitAndCentre(client.width, client.height, m_outWidth, m_outHeight);
  try {
    // Allocates only when the destination width changes; ComposePicture then reuses it.
    m_columnMap.Prepare(dest.width, m_outWidth, m_bytesPerPixel);
  } catch (const std::bad_alloc&) {
    return S_OK;
  }
  const Canvas canvas = m_hwnd->BeginFrame(client.width, client.height);
  if (canvas.pixels == nullptr) return S_OK;
  const ImageView image{m_pixels.data(), m_outWidth, m_outHeight, m_outStride, m_bytesPerPixel};
  ComposePicture(canvas, dest, image, m_columnMap);
  m_hwnd->EndFrame();
  return S_OK;
}

}  // namespace DShowPreview
