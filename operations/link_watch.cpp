/*
 * Keeps one process-wide record of the open port and turns command outcomes into hints, each kind
 * given once per open. LinkOpened stores the frame and cancel counters as a baseline, AfterOutcome
 * compares later counts with it, and LinkClosed resets the record. One mutex guards it all.
 * AfterOutcome and TakeLinkLostLine share the lostTold flag, so whichever comes first reports the
 * loss.
 */
#include "link_watch.h"

#include <mutex>

#include "protocol.h"
#include "shown_text.h"

namespace orlin::ops {

namespace {

struct Watch {
  bool open = false;
  std::wstring port;
  int baud = 0;
  bool (*lineLost)() = nullptr;
  uint32_t framesAtOpen = 0;
  uint32_t badAtOpen = 0;
  uint32_t cancelsBefore = 0;  // at the previous outcome
  bool silentTold = false;
  bool garbledTold = false;
  bool lostTold = false;
};

std::mutex g_mutex;
Watch g_watch;

std::wstring LostLine(const Watch& w) {
  return L"Port lost: " + EscapeControls(w.port) + L" (unplugged, or the device went away).";
}

}  // namespace

void LinkOpened(const std::wstring& port, int baud, bool (*lineLost)()) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_watch = Watch{};
  g_watch.open = true;
  g_watch.port = port;
  g_watch.baud = baud;
  g_watch.lineLost = lineLost;
  g_watch.framesAtOpen = FramesReceived.load();
  g_watch.badAtOpen = FramesBadCheck.load();
  g_watch.cancelsBefore = ReceivesCancelled.load();
}

void LinkClosed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_watch = Watch{};
}

int LinkBaud() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_watch.open ? g_watch.baud : 0;
}

std::wstring TakeLinkLostLine() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_watch.open || g_watch.lostTold) return {};
  g_watch.lostTold = true;
  return LostLine(g_watch);
}

std::wstring ReconnectedLine(const std::wstring& port) {
  return L"Port back: reconnected to " + EscapeControls(port) + L".";
}

namespace detail {

void AfterOutcome(LogSink& log, int code) {
  // Lines are gathered under the lock and logged after its release, so a sink may call LinkBaud,
  // for instance, without locking the mutex twice.
  std::wstring lines[2];
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Watch& w = g_watch;
    if (!w.open) return;
    const std::wstring at = w.port + L" at " + std::to_wstring(w.baud) + L" baud";
    // lineLost runs with the mutex held, so it must not call back into the functions here that
    // lock it.
    if (code == SDK_ERR_IO && !w.lostTold && w.lineLost != nullptr && w.lineLost()) {
      w.lostTold = true;
      lines[0] = LostLine(w);
    }
    const bool framesCame = FramesReceived.load() != w.framesAtOpen;
    const bool garbled = FramesBadCheck.load() != w.badAtOpen;
    // A time-out that a cancel made (RESET, Close, Ctrl-C) says nothing about the line.
    const uint32_t cancels = ReceivesCancelled.load();
    const bool cancelled = cancels != w.cancelsBefore || CancelFlag.load() != 0;
    // Moved forward at each outcome, so that one cancel does not excuse every later time-out of
    // this open.
    w.cancelsBefore = cancels;
    // Garbled replies rule out the silent hint: something did answer.
    if (garbled && !w.garbledTold) {
      w.garbledTold = true;
      lines[1] = L"Replies arrive garbled on " + at + L": likely a wrong baud rate.";
    } else if (code == SDK_ERR_TIMEOUT && !cancelled && !framesCame && !garbled && !w.silentTold) {
      w.silentTold = true;
      lines[1] =
          L"Nothing answers on " + at + L": check the module's power, the cable and the baud rate.";
    }
  }
  for (const std::wstring& line : lines) {
    if (!line.empty()) log.HintLine(line);
  }
}

}  // namespace detail

}  // namespace orlin::ops
