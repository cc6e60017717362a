// A call posted from any thread to the thread of a Qt object, through its event queue.
//
// Qt's event queue is not built for ThreadSanitizer (its locks are invisible to it), so the
// hand-over of the call's captures is made visible by a lock of our own: held while posting,
// taken at the start of the call, before the captures are read.
//
// Threads: PostQueued from any thread; the call runs on the context's thread, unless the
// context has gone by then (the call is dropped with it).
#pragma once

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace orlin::console {

// The lock of the hand-over; one for the process.
std::mutex& QueuedCallHandover();

template <typename Call>
void PostQueued(QObject* context, Call call) {
  std::lock_guard posting(QueuedCallHandover());
  QMetaObject::invokeMethod(
      context,
      [call = std::move(call)]() mutable {
        { std::lock_guard taken(QueuedCallHandover()); }
        call();
      },
      Qt::QueuedConnection);
}

}  // namespace orlin::console
