// A frame sink without a window: the pictures go into memory, the latest one wins, and a
// reader thread takes them when it likes. For headless use: tests and measurements.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "frame_sink.h"
#include "triple_buffer.h"

namespace DShowPreview {

struct MemoryPicture {
  std::vector<uint32_t> words;  // 0xFFRRGGBB, row after row
  int width = 0;
  int height = 0;

  uint32_t At(int x, int y) const { return words[static_cast<size_t>(y) * width + x]; }
};

// Threads: SetClientSize, ClientSizeNow and FramesCompleted on any thread; BeginFrame and
// EndFrame on one producer thread; TakeLatest and Latest on one reader thread.
class MemoryFrameSink final : public FrameSink {
 public:
  explicit MemoryFrameSink(ClientSize size = {});

  void SetClientSize(ClientSize size);
  ClientSize ClientSizeNow() const override;
  Canvas BeginFrame(int width, int height) override;
  void EndFrame() override;

  // Pictures finished so far.
  uint64_t FramesCompleted() const { return m_completed.load(std::memory_order_acquire); }
  // Makes the latest finished picture the one Latest() shows; false when none is newer.
  bool TakeLatest();
  // The picture taken last; empty (0 x 0) before the first.
  const MemoryPicture& Latest() const {
    return m_slots[static_cast<size_t>(m_exchange.ReaderSlot())];
  }

 private:
  std::array<MemoryPicture, TripleBufferIndex::kSlots> m_slots;
  TripleBufferIndex m_exchange;
  std::atomic<uint64_t> m_clientSize{0};
  std::atomic<uint64_t> m_completed{0};
};

}  // namespace DShowPreview
