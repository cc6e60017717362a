#include "sample_delivery.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace DShowPreview {

SampleDelivery::SampleDelivery(GrabberCB* callback) : m_callback(callback) { m_callback->AddRef(); }

SampleDelivery::~SampleDelivery() { m_callback->Release(); }

void SampleDelivery::Deliver(const FrameGeometry& geometry, const uint8_t* data, size_t size, ptrdiff_t stride,
                             double sampleTime) {
  if (!m_configured || geometry != m_geometry) {
    m_callback->SetFormat(geometry.width, geometry.height, geometry.bytesPerPixel, geometry.bottomUp);
    m_geometry = geometry;
    m_configured = true;
    m_restrided.clear();
  }
  const int32_t length = static_cast<int32_t>(std::min<size_t>(size, std::numeric_limits<int32_t>::max()));
  const ptrdiff_t expected = m_callback->SrcStride();
  if (expected <= 0 || stride == expected) {
    m_callback->BufferCB(sampleTime, data, length);
    return;
  }
  // The producer pads its rows differently: lay them out at the callback's stride.
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(geometry.width) * geometry.bytesPerPixel;
  const ptrdiff_t rows = geometry.height;
  if (data == nullptr || stride < rowBytes || rows <= 0 ||
      size < static_cast<size_t>((rows - 1) * stride + rowBytes)) {
    return;
  }
  const size_t needed = static_cast<size_t>(rows * expected);
  if (m_restrided.size() != needed) {
    try {
      m_restrided.assign(needed, 0);
    } catch (const std::bad_alloc&) {
      m_restrided = {};
      return;
    }
  }
  for (ptrdiff_t r = 0; r < rows; ++r) {
    std::memcpy(m_restrided.data() + r * expected, data + r * stride, static_cast<size_t>(rowBytes));
  }
  m_callback->BufferCB(sampleTime, m_restrided.data(), static_cast<int32_t>(needed));
}

}  // namespace DShowPreview
