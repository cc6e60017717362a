// The gate between the streaming thread and the frame callback. The control thread opens it
// when the callback is hooked and closes it to unhook; closing waits for a frame that is
// passing through, so that once it returns no frame reaches the callback any more.
// Lock-free: a frame that passes holds no lock, and the wait is for that one frame only
// (a frame never waits on the control thread, so the wait always ends).
#pragma once

#include <atomic>

namespace DShowPreview {

class DeliveryGate {
 public:
  // Control thread.
  void Open() { m_open.store(true); }
  void CloseAndDrain() {
    m_open.store(false);
    for (int inside = m_inside.load(); inside != 0; inside = m_inside.load()) m_inside.wait(inside);
  }

  // Streaming thread: true when the frame may pass; Leave() must follow after it passed.
  bool Enter() {
    m_inside.fetch_add(1);
    if (m_open.load()) return true;
    Leave();
    return false;
  }
  void Leave() {
    if (m_inside.fetch_sub(1) == 1) m_inside.notify_all();
  }

 private:
  // Sequentially consistent throughout: either a frame sees the gate closed, or the closing
  // thread sees the frame inside.
  std::atomic<bool> m_open{false};
  std::atomic<int> m_inside{0};
};

}  // namespace DShowPreview
