// The hand-over of "latest picture wins" between one writer and one reader without a lock.
// Three slots: the writer owns one, the reader owns one, the third is the one in the middle.
// Publishing swaps the writer's slot with the middle one; taking swaps the middle one with the
// reader's, but only when it holds a picture the reader has not seen.
#pragma once

#include <atomic>
#include <cstdint>

namespace DShowPreview {

class TripleBufferIndex {
 public:
  static constexpr int kSlots = 3;

  // Writer thread: the slot to fill next.
  int WriterSlot() const { return m_writer; }
  // Writer thread: the filled slot becomes the latest; returns the next slot to fill.
  int Publish() {
    m_writer =
        m_middle.exchange(static_cast<uint8_t>(m_writer | kFresh), std::memory_order_acq_rel) &
        kIndexMask;
    return m_writer;
  }

  // Reader thread: the slot the reader owns (the latest one it took).
  int ReaderSlot() const { return m_reader; }
  // Reader thread: takes the latest published slot; false when nothing new was published.
  bool TakeLatest() {
    if ((m_middle.load(std::memory_order_relaxed) & kFresh) == 0) return false;
    m_reader =
        m_middle.exchange(static_cast<uint8_t>(m_reader), std::memory_order_acq_rel) & kIndexMask;
    return true;
  }

 private:
  static constexpr uint8_t kIndexMask = 0x03;
  static constexpr uint8_t kFresh = 0x04;

  int m_writer = 0;
  std::atomic<uint8_t> m_middle{1};
  int m_reader = 2;
};

}  // namespace DShowPreview
