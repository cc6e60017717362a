/*
 * Creates the shared hand-over mutex once, on the first call.
 */
#include "queued_call.h"

namespace orlin::console {

std::mutex& QueuedCallHandover() {
  static std::mutex handover;
  return handover;
}

}  // namespace orlin::console
