#include "link_claim.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "protocol.h"

namespace orlin::ops {

namespace {

std::mutex& LinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<bool> gLinkInUse{false};
// The holder's thread, so that a claim from inside the holder (a prompt's or a sink's nested
// event loop) is refused instead of locking a mutex this thread already owns.
std::atomic<std::thread::id> gHolder{};

}  // namespace

LinkClaim::LinkClaim(Mode mode) {
  if (LinkHeldByThisThread()) return;
  if (mode == Mode::kWait) {
    LinkMutex().lock();
    held_ = true;
  } else {
    held_ = LinkMutex().try_lock();
  }
  if (!held_) return;
  gHolder.store(std::this_thread::get_id());
  gLinkInUse.store(true);
}

LinkClaim::~LinkClaim() {
  if (!held_) return;
  gLinkInUse.store(false);
  gHolder.store(std::thread::id{});
  LinkMutex().unlock();
}

bool LinkInUse() { return gLinkInUse.load(); }
bool LinkHeldByThisThread() { return gHolder.load() == std::this_thread::get_id(); }

CancelRaised::CancelRaised() { CancelFlag.fetch_add(1); }
CancelRaised::~CancelRaised() { CancelFlag.fetch_sub(1); }

}  // namespace orlin::ops
