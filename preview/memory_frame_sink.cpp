#include "memory_frame_sink.h"

#include <new>

#include "client_size_word.h"

namespace DShowPreview {

MemoryFrameSink::MemoryFrameSink(ClientSize size) : m_clientSize(PackClientSize(size)) {}

void MemoryFrameSink::SetClientSize(ClientSize size) {
  m_clientSize.store(PackClientSize(size), std::memory_order_relaxed);
}

ClientSize MemoryFrameSink::ClientSizeNow() const {
  return UnpackClientSize(m_clientSize.load(std::memory_order_relaxed));
}

Canvas MemoryFrameSink::BeginFrame(int width, int height) {
  MemoryPicture& slot = m_slots[static_cast<size_t>(m_exchange.WriterSlot())];
  if (slot.width != width || slot.height != height) {
    try {
      slot.words.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
      slot = MemoryPicture{};
      return {};
    }
    slot.width = width;
    slot.height = height;
  }
  return Canvas{reinterpret_cast<uint8_t*>(slot.words.data()), width * 4, width, height};
}

void MemoryFrameSink::EndFrame() {
  m_exchange.Publish();
  m_completed.fetch_add(1, std::memory_order_acq_rel);
}

bool MemoryFrameSink::TakeLatest() { return m_exchange.TakeLatest(); }

}  // namespace DShowPreview
