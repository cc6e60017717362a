/*
 * Lets one claim at a time hold the link through a process-wide mutex, mirrored in an atomic flag
 * that LinkInUse reads without locking.
 */
#include "console/operations/link_claim.h"

#include <atomic>
#include <mutex>

#include "protocol/protocol.h"

namespace orlin::ops {

namespace {

std::mutex& LinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<bool> gLinkInUse{false};

}  // namespace

LinkClaim::LinkClaim(Mode mode) {
  if (mode == Mode::kWait) {
    LinkMutex().lock();
    held_ = true;
  } else {
    held_ = LinkMutex().try_lock();
  }
  if (held_) gLinkInUse.store(true);
}

LinkClaim::~LinkClaim() {
  if (!held_) return;
  // Cleared before the unlock: afterwards it could wipe out the flag a new holder has just set.
  gLinkInUse.store(false);
  LinkMutex().unlock();
}

bool LinkInUse() { return gLinkInUse.load(); }

// Counted, so one raiser's end leaves an overlapping one in force.
CancelRaised::CancelRaised() { CancelFlag.fetch_add(1); }
CancelRaised::~CancelRaised() { CancelFlag.fetch_sub(1); }

}  // namespace orlin::ops
