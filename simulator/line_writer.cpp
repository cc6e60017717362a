#include "line_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "frame_codec.h"
#include "module_state.h"
#include "trace_format.h"

namespace orlin::sim {

void LineWriter::RestartCountsIfChanged() {
  if (state_.faultEpoch == faultEpoch_) return;
  faultEpoch_ = state_.faultEpoch;
  framesSinceFaults_ = 0;
  bytesSinceFaults_ = 0;
  // The delays of the old switches end with them.
  const Clock::time_point now = Clock::now();
  for (Segment& seg : out_) {
    seg.delayMs = 0;
    if (seg.started) seg.readyAt = std::min(seg.readyAt, now);
  }
}

void LineWriter::Queue(Segment segment) {
  out_.push_back(std::move(segment));
  ++unstamped_;
}

FaultSwitches LineWriter::CurrentFaults() {
  std::lock_guard lock(state_.mu);
  RestartCountsIfChanged();
  return state_.options.faults;
}

void LineWriter::SendFrame(uint8_t type, const std::vector<uint8_t>& payload) {
  // Only the switches that frame it: a flood of extra notes is not copied once per frame.
  struct {
    std::vector<uint8_t> strayBytes;
    unsigned badCheckEveryN = 0;
    size_t splitPieceBytes = 0;
    int splitDelayMs = 0;
  } faults;
  {
    std::lock_guard lock(state_.mu);
    RestartCountsIfChanged();
    const FaultSwitches& f = state_.options.faults;
    faults = {f.strayBytes, f.badCheckEveryN, f.splitPieceBytes, f.splitDelayMs};
  }
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
  EncodeFrame(type, payload.data(), static_cast<uint16_t>(payload.size()), frame.data());
  ++framesSinceFaults_;
  const bool badCheck =
      faults.badCheckEveryN != 0 && framesSinceFaults_ % faults.badCheckEveryN == 0;
  if (badCheck) frame.back() ^= 0xFF;

  const auto& trace = state_.trace;
  if (!faults.strayBytes.empty()) {
    if (trace)
      trace(HexTraceLine(kTraceToHost, faults.strayBytes.data(), faults.strayBytes.size()) +
            " (stray bytes)");
    Queue({faults.strayBytes});
  }
  if (trace) {
    std::string line = HexTraceLine(kTraceToHost, frame.data(), frame.size());
    if (badCheck) line += " (wrong check byte)";
    trace(line);
  }
  if (faults.splitPieceBytes == 0 || faults.splitPieceBytes >= frame.size()) {
    Queue({std::move(frame)});
    return;
  }
  for (size_t at = 0; at < frame.size(); at += faults.splitPieceBytes) {
    const size_t end = std::min(frame.size(), at + faults.splitPieceBytes);
    Queue({std::vector<uint8_t>(frame.begin() + static_cast<std::ptrdiff_t>(at),
                                frame.begin() + static_cast<std::ptrdiff_t>(end)),
           at == 0 ? 0 : faults.splitDelayMs});
  }
}

size_t LineWriter::SliceBytes(int baud) {
  return std::max<size_t>(1, static_cast<size_t>(baud) / (10 * 1000 / kSliceMs));
}

LineWriter::FlushEnd LineWriter::Flush(Clock::time_point now) {
  wake_.reset();
  int baud;
  std::optional<uint64_t> closeAfter;
  {
    std::lock_guard lock(state_.mu);
    baud = state_.options.baud;
    closeAfter = state_.options.faults.closeAfterBytes;
  }
  CurrentFaults();  // restarts the byte count if the switches changed
  // Frames queued since the last look were handed to the line now.
  for (auto seg = out_.rbegin(); unstamped_ > 0; ++seg, --unstamped_) seg->queuedAt = now;
  while (!out_.empty() && !waitsForWritable_ && !closed_ && !failed_) {
    Segment& seg = out_.front();
    if (!seg.started) {
      seg.started = true;
      seg.readyAt = seg.delayMs > 0 ? lastSegmentEnd_ + std::chrono::milliseconds(seg.delayMs)
                                    : std::max(seg.queuedAt, lastSegmentEnd_);
    }
    if (now < seg.readyAt) {
      wake_ = seg.readyAt;
      break;
    }
    if (onLine_ == 0) {
      size_t n = seg.bytes.size() - outPos_;
      if (baud > 0) n = std::min(n, SliceBytes(baud));
      if (closeAfter) {
        // The line closes instead of carrying byte N + 1.
        if (bytesSinceFaults_ >= *closeAfter) {
          state_.Event("closing the line after " + std::to_string(bytesSinceFaults_) +
                       " bytes (fault)");
          closed_ = true;
          break;
        }
        n = std::min<uint64_t>(n, *closeAfter - bytesSinceFaults_);
      }
      // Bytes waiting behind others follow them without a gap, however late this look is; after
      // the host held the line up they start again from now.
      throughAt_ = clock_.Carry(n, restart_ ? now : seg.readyAt, baud);
      restart_ = false;
      onLine_ = n;
    }
    // The host gets the bytes once the line has carried them, never before.
    if (now < throughAt_) {
      wake_ = throughAt_;
      break;
    }
    const ssize_t w = write(fd_, seg.bytes.data() + outPos_, onLine_);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitsForWritable_ = true;  // the host is not reading; wait until it does
        restart_ = true;
        break;
      }
      if (kind_ == LineKind::kPtyMaster && errno == EIO) return FlushEnd::kHungUp;
      state_.Event(std::string("writing the line failed: ") + std::strerror(errno));
      failed_ = true;
      break;
    }
    outPos_ += static_cast<size_t>(w);
    onLine_ -= static_cast<size_t>(w);
    bytesSinceFaults_ += static_cast<uint64_t>(w);
    {
      std::lock_guard lock(state_.mu);
      state_.bytesSent += static_cast<uint64_t>(w);
    }
    if (outPos_ == seg.bytes.size()) {
      out_.pop_front();
      outPos_ = 0;
      lastSegmentEnd_ = throughAt_;
    }
  }
  return FlushEnd::kWritten;
}

}  // namespace orlin::sim
