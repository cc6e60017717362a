#include "sample_delivery.h"

namespace DShowPreview {

SampleDelivery::SampleDelivery(GrabberCB* callback) : m_callback(callback) { m_callback->AddRef(); }

SampleDelivery::~SampleDelivery() { m_callback->Release(); }

void SampleDelivery::Deliver(const FrameGeometry& geometry, const uint8_t* data, size_t size,
                             ptrdiff_t stride, double sampleTime) {
  if (!m_configured || geometry != m_geometry) {
    m_callback->SetFormat(geometry.width, geometry.height, geometry.bytesPerPixel,
                          geometry.bottomUp);
    m_geometry = geometry;
    m_configured = true;
  }
  m_callback->BufferCBAtStride(sampleTime, data, size, stride);
}

}  // namespace DShowPreview
