#include "module_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>

#include "codes.h"
#include "frame_codec.h"
#include "line_reader.h"
#include "line_writer.h"
#include "module_commands.h"
#include "module_state.h"
#include "trace_format.h"

namespace orlin::sim {
namespace {

using Clock = std::chrono::steady_clock;

// While no terminal side is open, the line is looked at again this often.
constexpr int kHangupRetryMs = 20;

std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// One line while it is served: waits for the host's bytes, the line being writable and the
// next timed event, and passes the host's frames to the module's commands.
class Session {
 public:
  Session(ModuleState& state, int fd, LineKind kind)
      : s_(state),
        reader_(fd, kind, state),
        writer_(fd, kind, state),
        commands_(state, writer_),
        fd_(fd) {}

  ServeEnd Run(const std::stop_token& stop) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return ServeEnd::kLineFailed;
    for (;;) {
      if (stop.stop_requested()) return ServeEnd::kStopped;
      const Clock::time_point now = Clock::now();
      HandleArrived(now);
      commands_.RunDue(now);
      StreamNotes(now);
      if (!reader_.HungUp() && writer_.Flush(now) == LineWriter::FlushEnd::kHungUp)
        reader_.MarkHungUp();
      if (writer_.Closed()) return ServeEnd::kClosedByFault;
      if (reader_.Failed() || writer_.Failed()) return ServeEnd::kLineFailed;

      const bool hungUp = reader_.HungUp();
      // A paced line reads again once the bytes read so far are nearly through.
      const bool reading = hungUp || now >= reader_.ReadableAt();
      std::optional<Clock::time_point> wake = hungUp ? std::nullopt : writer_.Wake();
      wake = Earliest(wake, commands_.NextEvent());
      wake = Earliest(wake, nextStreamNote_);
      if (!arrived_.empty()) wake = Earliest(wake, arrived_.front().first);
      if (!reading) wake = Earliest(wake, reader_.ReadableAt());
      if (hungUp) wake = Earliest(wake, now + std::chrono::milliseconds(kHangupRetryMs));
      // To the nanosecond: the paced line's slices are a millisecond long.
      timespec timeout{};
      if (wake) {
        const auto left = std::max<Clock::duration>(Clock::duration::zero(), *wake - Clock::now());
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = static_cast<time_t>(secs.count());
        timeout.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count());
      }
      const short events =
          static_cast<short>((reading ? POLLIN : 0) | (writer_.WaitsForWritable() ? POLLOUT : 0));
      pollfd fds[2] = {{hungUp || events == 0 ? -1 : fd_, events, 0}, {s_.wakePipe[0], POLLIN, 0}};
      const int rc = ppoll(fds, 2, wake ? &timeout : nullptr, nullptr);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return ServeEnd::kLineFailed;
      }
      if (fds[1].revents != 0) DrainWakePipe();
      // While hung up, reading finds out whether a terminal side is open again.
      if (hungUp || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        reader_.ReadAvailable(
            [this](const uint8_t* data, size_t count, Clock::time_point arrivedAt) {
              Received(data, count, arrivedAt);
            });
      if (fds[0].revents & POLLOUT) writer_.Writable();
    }
  }

 private:
  // A note every noteEveryMs while that switch is on.
  void StreamNotes(Clock::time_point now) {
    const int every = writer_.CurrentFaults().noteEveryMs;
    if (every <= 0) {
      nextStreamNote_.reset();
      return;
    }
    if (!nextStreamNote_) nextStreamNote_ = now;
    if (now < *nextStreamNote_) return;
    writer_.SendFrame(MSG_NOTE, {0x03, 0x00});
    nextStreamNote_ = now + std::chrono::milliseconds(every);
  }

  void DrainWakePipe() {
    uint8_t sink[64];
    while (read(s_.wakePipe[0], sink, sizeof sink) > 0) {
    }
  }

  void Received(const uint8_t* data, size_t count, Clock::time_point arrivedAt) {
    {
      std::lock_guard lock(s_.mu);
      s_.bytesReceived += count;
    }
    const size_t abandonedBefore = parser_.AbandonedFrames();
    std::vector<ParsedFrame> frames = parser_.Feed(data, count, arrivedAt);
    if (parser_.AbandonedFrames() != abandonedBefore)
      s_.Event("an unfinished host frame was given up");
    for (ParsedFrame& parsed : frames) arrived_.emplace_back(arrivedAt, std::move(parsed));
  }

  // The module sees a frame once its last byte is through the line.
  void HandleArrived(Clock::time_point now) {
    while (!arrived_.empty() && arrived_.front().first <= now) {
      ParsedFrame parsed = std::move(arrived_.front().second);
      arrived_.pop_front();
      if (s_.trace) {
        std::vector<uint8_t> wire(parsed.frame.payload.size() + kFrameOverhead);
        EncodeFrame(parsed.frame.id, parsed.frame.payload.data(),
                    static_cast<uint16_t>(parsed.frame.payload.size()), wire.data());
        wire.back() = parsed.check;
        std::string line = HexTraceLine(kTraceFromHost, wire.data(), wire.size());
        if (!parsed.checkOk) line += " (wrong check byte, ignored)";
        s_.trace(line);
      }
      if (!parsed.checkOk) {
        std::lock_guard lock(s_.mu);
        ++s_.rejected;
        continue;
      }
      {
        std::lock_guard lock(s_.mu);
        if (s_.options.recordHostFrames) s_.received.push_back(parsed.frame);
      }
      s_.framesArrived.notify_all();
      commands_.Handle(parsed.frame);
    }
  }

  ModuleState& s_;
  LineReader reader_;
  LineWriter writer_;
  std::optional<Clock::time_point> nextStreamNote_;
  ModuleCommands commands_;
  HostFrameParser parser_;
  std::deque<std::pair<Clock::time_point, ParsedFrame>> arrived_;  // in order, not yet handled
  const int fd_;
};

}  // namespace

ModuleSimulator::ModuleSimulator(SimOptions options)
    : shared_(std::make_unique<ModuleState>(std::move(options))) {}

ModuleSimulator::~ModuleSimulator() = default;

std::string ModuleSimulator::StartupError() const {
  std::lock_guard lock(shared_->mu);
  return shared_->startupError;
}

std::string ModuleSimulator::DatabaseError() const {
  std::lock_guard lock(shared_->mu);
  return shared_->databaseError;
}

ServeEnd ModuleSimulator::Serve(int fd, LineKind kind, std::stop_token stop) {
  if (!StartupError().empty()) {
    ::close(fd);
    return ServeEnd::kRefused;
  }
  std::stop_callback wakeOnStop(stop, [this] { shared_->WakeServer(); });
  ServeEnd end;
  {
    Session session(*shared_, fd, kind);
    end = session.Run(stop);
  }
  // A device taken exclusively is released for the next user (on a pty the flag would stay).
  if (kind == LineKind::kDevice) ioctl(fd, TIOCNXCL);
  ::close(fd);
  std::lock_guard lock(shared_->mu);
  shared_->busy = false;
  return end;
}

bool ModuleSimulator::Busy() const {
  std::lock_guard lock(shared_->mu);
  return shared_->busy;
}

bool ModuleSimulator::DuplicatesAllowed() const {
  std::lock_guard lock(shared_->mu);
  return shared_->db.AllowDuplicates();
}

void ModuleSimulator::SetDuplicatesAllowed(bool allow) {
  std::lock_guard lock(shared_->mu);
  shared_->db.SetAllowDuplicates(allow);
  shared_->SaveLocked();
}

uint16_t ModuleSimulator::AddUser(const std::string& name, bool admin) {
  std::lock_guard lock(shared_->mu);
  const uint16_t id = shared_->db.LowestFreeId();
  if (id == 0 || shared_->db.Full()) return 0;
  shared_->db.Add(id, name, admin);
  shared_->SaveLocked();
  return id;
}

std::vector<SimUser> ModuleSimulator::Users() const {
  std::lock_guard lock(shared_->mu);
  return shared_->db.Users();
}

void ModuleSimulator::ClearUsers() {
  std::lock_guard lock(shared_->mu);
  shared_->db.Clear();
  shared_->SaveLocked();
}

std::optional<std::vector<uint8_t>> ModuleSimulator::Template(uint16_t id) const {
  std::lock_guard lock(shared_->mu);
  const SimUser* user = shared_->db.Find(id);
  if (user == nullptr) return std::nullopt;
  return user->faceTemplate;
}

void ModuleSimulator::SetVerifyUser(uint16_t id) {
  std::lock_guard lock(shared_->mu);
  shared_->verifyUser = id;
}

std::vector<uint8_t> ModuleSimulator::SnapshotJpeg() const {
  std::lock_guard lock(shared_->mu);
  return shared_->snapshot;
}

void ModuleSimulator::SetTiming(int enrollPassMs, int verifyMs) {
  std::lock_guard lock(shared_->mu);
  shared_->options.enrollPassMs = enrollPassMs;
  shared_->options.verifyMs = verifyMs;
}

void ModuleSimulator::SetFaceStates(std::vector<uint16_t> states) {
  std::lock_guard lock(shared_->mu);
  shared_->options.faceStates = std::move(states);
}

void ModuleSimulator::SetDataFrameSize(uint16_t bytes) {
  std::lock_guard lock(shared_->mu);
  shared_->options.dataFrameSize = bytes;
}

void ModuleSimulator::SetBaud(int baud) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->options.baud = std::max(0, baud);
  }
  shared_->WakeServer();
}

int ModuleSimulator::Baud() const {
  std::lock_guard lock(shared_->mu);
  return shared_->options.baud;
}

FaultSwitches ModuleSimulator::Faults() const {
  std::lock_guard lock(shared_->mu);
  return shared_->options.faults;
}

void ModuleSimulator::SetFaults(FaultSwitches faults) {
  std::lock_guard lock(shared_->mu);
  shared_->options.faults = std::move(faults);
  ++shared_->faultEpoch;
  // The serving thread takes the new switches now, not at its next event.
  if (shared_->wakePipe[1] >= 0) {
    const uint8_t byte = 1;
    [[maybe_unused]] ssize_t ignored = write(shared_->wakePipe[1], &byte, 1);
  }
}

std::vector<HostFrame> ModuleSimulator::ReceivedFrames() const {
  std::lock_guard lock(shared_->mu);
  return shared_->received;
}

void ModuleSimulator::ClearReceivedFrames() {
  std::lock_guard lock(shared_->mu);
  shared_->received.clear();
}

bool ModuleSimulator::WaitForFrames(size_t n, int timeoutMs) const {
  std::unique_lock lock(shared_->mu);
  return shared_->framesArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return shared_->received.size() >= n; });
}

size_t ModuleSimulator::RejectedHostFrames() const {
  std::lock_guard lock(shared_->mu);
  return shared_->rejected;
}

uint64_t ModuleSimulator::BytesReceived() const {
  std::lock_guard lock(shared_->mu);
  return shared_->bytesReceived;
}

uint64_t ModuleSimulator::BytesSent() const {
  std::lock_guard lock(shared_->mu);
  return shared_->bytesSent;
}

}  // namespace orlin::sim
