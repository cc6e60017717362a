// One exchange on the link at a time, across every thread of the process.
//
// Each operation claims the link for its whole run (prompts included) before it sends anything.
// An ordinary command only tries: when another operation holds the link it is refused with
// "Busy: another command is running." and sends nothing. RESET waits for the claim instead.
// A claim on the thread that already holds the link (an operation started from inside another
// one's prompt or log sink, e.g. in a dialog's nested event loop) is refused in either mode,
// since waiting there would wait for itself.
#pragma once

namespace orlin::ops {

// Movable-nothing RAII claim; release happens on the thread that claimed.
class LinkClaim {
 public:
  enum class Mode { kTry, kWait };
  explicit LinkClaim(Mode mode);
  ~LinkClaim();
  LinkClaim(const LinkClaim&) = delete;
  LinkClaim& operator=(const LinkClaim&) = delete;

  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// True while some operation holds the link (a snapshot for display; may change at once).
bool LinkInUse();
// True when the calling thread holds the link.
bool LinkHeldByThisThread();

// Raises CancelFlag for its lifetime. Raising counts (CancelFlag is incremented and decremented),
// so RESET and WorkerSet::CancelAndJoin can overlap without lowering each other's cancel.
class CancelRaised {
 public:
  CancelRaised();
  ~CancelRaised();
  CancelRaised(const CancelRaised&) = delete;
  CancelRaised& operator=(const CancelRaised&) = delete;
};

}  // namespace orlin::ops
