// GStreamer hands its pipeline to its streaming threads through GLib's own locks, which
// ThreadSanitizer cannot see (they are built on futexes in an uninstrumented library). These
// marks state the hand-over that those locks make, so that the sanitizer sees it too.
// Without ThreadSanitizer they are empty.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ORLIN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORLIN_TSAN 1
#endif
#endif

#if defined(ORLIN_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace DShowPreview {

// Everything this thread did before is seen by a thread that later calls HandOffAcquire(tag).
inline void HandOffRelease([[maybe_unused]] void* tag) {
#if defined(ORLIN_TSAN)
  __tsan_release(tag);
#endif
}

inline void HandOffAcquire([[maybe_unused]] void* tag) {
#if defined(ORLIN_TSAN)
  __tsan_acquire(tag);
#endif
}

}  // namespace DShowPreview
