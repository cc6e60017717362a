#include "module_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "big_endian.h"
#include "codes.h"
#include "frame_codec.h"
#include "hex_text.h"
#include "snapshot_image.h"
#include "trace_format.h"

namespace orlin::sim {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr size_t kEnrollRequestSize = 35;
constexpr size_t kVerifyRequestSize = 3;
constexpr uint8_t kSingleShotMask = 0x01;
constexpr uint8_t kUnlockGranted = 1;
constexpr uint8_t kStatusStandby = 0;
constexpr uint8_t kStatusBusy = 1;
constexpr uint8_t kImageNumber = 1;
constexpr uint8_t kFaceStateNote = 1;
constexpr size_t kFaceStateNoteSize = 17;
constexpr uint8_t kOversizedFill = 0x55;  // holds no sync byte, so the host's hunt skips it
// While no terminal side is open, the line is looked at again this often.
constexpr int kHangupRetryMs = 20;
constexpr size_t kReadChunk = 65536;

// The name field of an enrollment request ends at its first zero byte.
std::string NameFromField(const uint8_t* field) {
  size_t n = 0;
  while (n < kNameFieldSize && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

void PutNameField(Bytes& out, const std::string& name) {
  for (size_t i = 0; i < kNameFieldSize; ++i)
    out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

bool IsDirection(uint8_t d) {
  return std::find(std::begin(kEnrollDirections), std::end(kEnrollDirections), d) !=
         std::end(kEnrollDirections);
}

}  // namespace

// Everything that callers and the serving thread share, behind one lock.
struct ModuleSimulator::Shared {
  explicit Shared(SimOptions o)
      : options(std::move(o)),
        trace(options.trace),
        db(options.maxUsers, options.allowDuplicates) {
    if (!options.databasePath.empty()) db.Load(options.databasePath, &startupError);
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
      wakePipe[0] = wakePipe[1] = -1;
      startupError = std::string("cannot create a pipe: ") + std::strerror(errno);
    }
  }
  ~Shared() {
    for (int fd : wakePipe)
      if (fd >= 0) ::close(fd);
  }

  // Called with mu held, after every change of the users or the flag.
  void SaveLocked() {
    if (options.databasePath.empty() || !startupError.empty()) return;
    std::string error;
    if (db.Save(options.databasePath, &error)) {
      databaseError.clear();
    } else {
      databaseError = error;
      if (trace) trace(std::string(kTraceEvent) + error);
    }
  }

  mutable std::mutex mu;
  mutable std::condition_variable framesArrived;
  SimOptions options;  // faults, timing and sizes may change at run time
  const std::function<void(const std::string&)> trace;
  UserDatabase db;
  std::string startupError;
  std::string databaseError;
  Bytes snapshot;
  unsigned shots = 0;
  uint16_t verifyUser = 0;
  bool busy = false;
  std::vector<HostFrame> received;
  size_t rejected = 0;
  uint64_t bytesSent = 0;
  uint64_t faultEpoch = 0;  // bumped by SetFaults; the serving thread restarts its counts
  int wakePipe[2] = {-1, -1};
};

// The state of one line while it is served; used by the serving thread alone.
class ModuleSimulator::Session {
 public:
  Session(Shared& shared, int fd, LineKind kind) : s_(shared), fd_(fd), kind_(kind) {}

  ServeEnd Run(const std::stop_token& stop) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return ServeEnd::kLineFailed;
    for (;;) {
      if (stop.stop_requested()) return ServeEnd::kStopped;
      const Clock::time_point now = Clock::now();
      RunJob(now);
      Flush(now);
      if (closed_) return ServeEnd::kClosedByFault;
      if (failed_) return ServeEnd::kLineFailed;

      std::optional<Clock::time_point> wake = flushWake_;
      if (job_) wake = wake ? std::min(*wake, NextJobEvent()) : NextJobEvent();
      if (hungUp_) wake = wake ? std::min(*wake, now + std::chrono::milliseconds(kHangupRetryMs))
                               : now + std::chrono::milliseconds(kHangupRetryMs);
      int timeoutMs = -1;
      if (wake) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
        timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd fds[2] = {{hungUp_ ? -1 : fd_, static_cast<short>(POLLIN | (wantWritable_ ? POLLOUT : 0)), 0},
                       {s_.wakePipe[0], POLLIN, 0}};
      const int rc = poll(fds, 2, timeoutMs);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return ServeEnd::kLineFailed;
      }
      if (fds[1].revents != 0) DrainWakePipe();
      if (hungUp_) {
        ReadAvailable();  // finds out whether a terminal side is open again
      } else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ReadAvailable();
      }
      if (fds[0].revents & POLLOUT) wantWritable_ = false;
    }
  }

 private:
  struct Segment {
    Bytes bytes;
    int delayMs = 0;  // after the previous segment has gone out
    bool started = false;
    Clock::time_point readyAt{};
  };

  struct Job {
    uint8_t command = 0;
    std::vector<std::pair<Clock::time_point, uint16_t>> notes;  // face states, in time order
    size_t nextNote = 0;
    Clock::time_point finishAt{};
    std::function<void()> finish;  // sends the reply
  };

  struct EnrollRun {  // a five-direction enrollment between its passes
    std::string name;
    bool admin = false;
    uint16_t id = 0;
    uint8_t mask = 0;
  };

  // ---- line input ----

  void DrainWakePipe() {
    uint8_t sink[64];
    while (read(s_.wakePipe[0], sink, sizeof sink) > 0) {
    }
  }

  void ReadAvailable() {
    uint8_t buffer[kReadChunk];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        if (hungUp_) Event("a terminal side is open again");
        hungUp_ = false;
        Received(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (hungUp_) Event("a terminal side is open again");
        hungUp_ = false;
        return;
      }
      // EOF or EIO: on a pseudo-terminal this only means that no terminal side is open.
      if (kind_ == LineKind::kPtyMaster && (n == 0 || errno == EIO)) {
        if (!hungUp_) Event("no terminal side open; waiting");
        hungUp_ = true;
        return;
      }
      Event(n == 0 ? std::string("the line was closed by the peer")
                   : std::string("reading the line failed: ") + std::strerror(errno));
      failed_ = true;
      return;
    }
  }

  void Received(const uint8_t* data, size_t count) {
    const size_t abandonedBefore = parser_.AbandonedFrames();
    std::vector<ParsedFrame> frames = parser_.Feed(data, count, Clock::now());
    if (parser_.AbandonedFrames() != abandonedBefore) Event("an unfinished host frame was given up");
    for (ParsedFrame& parsed : frames) {
      if (s_.trace) {
        Bytes wire(parsed.frame.payload.size() + kFrameOverhead);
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
      Handle(parsed.frame);
    }
  }

  // ---- line output ----

  FaultSwitches CurrentFaults() {
    std::lock_guard lock(s_.mu);
    if (s_.faultEpoch != faultEpoch_) {
      faultEpoch_ = s_.faultEpoch;
      framesSinceFaults_ = 0;
      bytesSinceFaults_ = 0;
    }
    return s_.options.faults;
  }

  void SendFrame(uint8_t type, const Bytes& payload) {
    const FaultSwitches faults = CurrentFaults();
    Bytes frame(payload.size() + kFrameOverhead);
    EncodeFrame(type, payload.data(), static_cast<uint16_t>(payload.size()), frame.data());
    ++framesSinceFaults_;
    const bool badCheck = faults.badCheckEveryN != 0 && framesSinceFaults_ % faults.badCheckEveryN == 0;
    if (badCheck) frame.back() ^= 0xFF;

    if (!faults.strayBytes.empty()) {
      if (s_.trace)
        s_.trace(HexTraceLine(kTraceToHost, faults.strayBytes.data(), faults.strayBytes.size()) +
                 " (stray bytes)");
      out_.push_back({faults.strayBytes});
    }
    if (s_.trace) {
      std::string line = HexTraceLine(kTraceToHost, frame.data(), frame.size());
      if (badCheck) line += " (wrong check byte)";
      s_.trace(line);
    }
    if (faults.splitPieceBytes == 0 || faults.splitPieceBytes >= frame.size()) {
      out_.push_back({std::move(frame)});
      return;
    }
    for (size_t at = 0; at < frame.size(); at += faults.splitPieceBytes) {
      const size_t end = std::min(frame.size(), at + faults.splitPieceBytes);
      out_.push_back({Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                            frame.begin() + static_cast<std::ptrdiff_t>(end)),
                      at == 0 ? 0 : faults.splitDelayMs});
    }
  }

  void Reply(uint8_t command, uint8_t result, const Bytes& data = {}) {
    for (const Bytes& note : CurrentFaults().extraNotes)
      if (!note.empty()) SendFrame(MSG_NOTE, note);
    Bytes payload{command, result};
    payload.insert(payload.end(), data.begin(), data.end());
    SendFrame(MSG_REPLY, payload);
  }

  void SendFaceState(uint16_t state) {
    Bytes payload(kFaceStateNoteSize, 0);
    payload[0] = kFaceStateNote;
    payload[1] = static_cast<uint8_t>(state & 0xFF);  // low byte first, unlike everything else
    payload[2] = static_cast<uint8_t>(state >> 8);
    SendFrame(MSG_NOTE, payload);
  }

  void SendData(uint8_t command, const uint8_t* bytes, size_t count) {
    uint16_t frameSize;
    {
      std::lock_guard lock(s_.mu);
      frameSize = std::max<uint16_t>(1, s_.options.dataFrameSize);
    }
    for (size_t at = 0; at < count; at += frameSize) {
      const size_t n = std::min<size_t>(frameSize, count - at);
      SendFrame(MSG_DATA, Bytes(bytes + at, bytes + at + n));
    }
    if (CurrentFaults().trailingDataReply) Reply(command, 0);
  }

  void Flush(Clock::time_point now) {
    flushWake_.reset();
    int baud;
    std::optional<uint64_t> closeAfter;
    {
      std::lock_guard lock(s_.mu);
      baud = s_.options.baud;
      closeAfter = s_.options.faults.closeAfterBytes;
    }
    CurrentFaults();  // restarts the byte count if the switches changed
    while (!out_.empty() && !wantWritable_ && !hungUp_) {
      Segment& seg = out_.front();
      if (!seg.started) {
        seg.started = true;
        seg.readyAt = seg.delayMs > 0 ? lastSegmentEnd_ + std::chrono::milliseconds(seg.delayMs) : now;
      }
      if (now < seg.readyAt) {
        flushWake_ = seg.readyAt;
        return;
      }
      if (baud > 0 && now < lineFreeAt_) {
        flushWake_ = lineFreeAt_;
        return;
      }
      size_t n = seg.bytes.size() - outPos_;
      // Paced output goes in bursts of about 10 ms of line time.
      if (baud > 0) n = std::min<size_t>(n, std::max(1, baud / 1000));
      if (closeAfter) {
        // The line closes instead of carrying byte N + 1.
        if (bytesSinceFaults_ >= *closeAfter) {
          CloseLine();
          return;
        }
        n = std::min<uint64_t>(n, *closeAfter - bytesSinceFaults_);
      }
      const ssize_t w = write(fd_, seg.bytes.data() + outPos_, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          wantWritable_ = true;  // the host is not reading; wait until it does
          return;
        }
        if (kind_ == LineKind::kPtyMaster && errno == EIO) {
          hungUp_ = true;
          return;
        }
        Event(std::string("writing the line failed: ") + std::strerror(errno));
        failed_ = true;
        return;
      }
      outPos_ += static_cast<size_t>(w);
      bytesSinceFaults_ += static_cast<uint64_t>(w);
      {
        std::lock_guard lock(s_.mu);
        s_.bytesSent += static_cast<uint64_t>(w);
      }
      if (baud > 0) {
        // 8N1: ten bits on the line per byte.
        lineFreeAt_ = std::max(lineFreeAt_, now) +
                      std::chrono::microseconds(static_cast<int64_t>(w) * 10'000'000 / baud);
      }
      if (outPos_ == seg.bytes.size()) {
        out_.pop_front();
        outPos_ = 0;
        lastSegmentEnd_ = now;
      }
    }
  }

  void CloseLine() {
    Event("closing the line after " + std::to_string(bytesSinceFaults_) + " bytes (fault)");
    closed_ = true;
  }

  void Event(const std::string& text) {
    if (s_.trace) s_.trace(std::string(kTraceEvent) + text);
  }

  // ---- long operations ----

  Clock::time_point NextJobEvent() const {
    if (job_->nextNote < job_->notes.size()) return job_->notes[job_->nextNote].first;
    return job_->finishAt;
  }

  void RunJob(Clock::time_point now) {
    while (job_ && job_->nextNote < job_->notes.size() && job_->notes[job_->nextNote].first <= now)
      SendFaceState(job_->notes[job_->nextNote++].second);
    if (job_ && job_->nextNote == job_->notes.size() && job_->finishAt <= now) {
      std::function<void()> finish = std::move(job_->finish);
      EndJob();
      finish();
    }
  }

  // The face states are spread over the run; past the time limit the module gives up.
  void StartJob(uint8_t command, int durationMs, int limitMs, std::function<void()> finish) {
    std::vector<uint16_t> states;
    {
      std::lock_guard lock(s_.mu);
      states = s_.options.faceStates;
      s_.busy = true;
    }
    const bool timesOut = limitMs < durationMs;
    const int runMs = std::max(0, timesOut ? limitMs : durationMs);
    const Clock::time_point start = Clock::now();
    Job job;
    job.command = command;
    for (size_t i = 0; i < states.size(); ++i) {
      const auto at = std::chrono::milliseconds(static_cast<int64_t>(runMs) * static_cast<int64_t>(i + 1) /
                                                static_cast<int64_t>(states.size() + 1));
      job.notes.emplace_back(start + at, states[i]);
    }
    job.finishAt = start + std::chrono::milliseconds(runMs);
    if (timesOut)
      job.finish = [this, command] { Reply(command, DEV_TIMEOUT); };
    else
      job.finish = std::move(finish);
    job_ = std::move(job);
  }

  void EndJob() {
    job_.reset();
    std::lock_guard lock(s_.mu);
    s_.busy = false;
  }

  // ---- commands ----

  void Handle(const HostFrame& frame) {
    const uint8_t cmd = frame.id;
    const FaultSwitches faults = CurrentFaults();
    if (faults.silentCommands.count(cmd) != 0) {
      Event("no reply to command " + HexByte(cmd) + " (fault)");
      return;
    }
    if (faults.oversizedFrameBefore == cmd)
      SendFrame(MSG_DATA, Bytes(faults.oversizedFrameLength, kOversizedFill));
    if (auto forced = faults.forcedResults.find(cmd); forced != faults.forcedResults.end()) {
      Reply(cmd, forced->second);
      return;
    }
    if (job_ && cmd != CMD_RESET && cmd != CMD_GET_STATUS) {
      Reply(cmd, DEV_COMMAND_REJECTED);
      return;
    }
    const Bytes& p = frame.payload;
    switch (cmd) {
      case CMD_RESET: return OnReset();
      case CMD_GET_STATUS: return p.empty() ? OnStatus() : Invalid(cmd);
      case CMD_VERIFY: return p.size() == kVerifyRequestSize ? OnVerify(p) : Invalid(cmd);
      case CMD_ENROLL:
      case CMD_ENROLL_SINGLE: return p.size() == kEnrollRequestSize ? OnEnroll(cmd, p) : Invalid(cmd);
      case CMD_SNAP_IMAGE: return p.size() == 2 ? OnSnap() : Invalid(cmd);
      case CMD_GET_SAVED_IMAGE: return p.size() == 1 ? OnImageSize(p[0]) : Invalid(cmd);
      case CMD_UPLOAD_IMAGE: return p.size() == 8 ? OnImageChunk(Be32(&p[0]), Be32(&p[4])) : Invalid(cmd);
      case CMD_DEL_USER: return p.size() == 3 ? OnDeleteUser(Be16(&p[0])) : Invalid(cmd);
      case CMD_DEL_ALL: return p.size() == 1 ? OnDeleteAll() : Invalid(cmd);
      case CMD_GET_USER_INFO: return p.size() == 2 ? OnUserInfo(Be16(&p[0])) : Invalid(cmd);
      case CMD_GET_ALL_USER_ID: return p.size() == 1 ? OnListIds() : Invalid(cmd);
      case CMD_DUP_CHECK: return OnDupCheck(p);
      case CMD_TEMPLATE_DOWNLOAD: return OnTemplateChunkIn(p);
      case CMD_TEMPLATE_COMMIT: return p.size() == 3 ? OnTemplateCommit(Be16(&p[1])) : Invalid(cmd);
      case CMD_TEMPLATE_UPLOAD:
        return p.size() == 11 ? OnTemplateChunkOut(Be16(&p[1]), Be32(&p[3]), Be32(&p[7])) : Invalid(cmd);
      default: return Reply(cmd, DEV_COMMAND_REJECTED);
    }
  }

  void Invalid(uint8_t cmd) { Reply(cmd, DEV_INVALID_PARAMETER); }

  void OnReset() {
    if (job_) {
      const uint8_t interrupted = job_->command;
      EndJob();
      Reply(interrupted, DEV_PROCESS_TERMINATED);
    }
    enrollRun_.reset();
    staged_.clear();
    Reply(CMD_RESET, 0);
  }

  void OnStatus() { Reply(CMD_GET_STATUS, 0, {job_ ? kStatusBusy : kStatusStandby}); }

  void OnDupCheck(const Bytes& p) {
    if (p.size() > 1 || (p.size() == 1 && p[0] > 1)) return Invalid(CMD_DUP_CHECK);
    std::unique_lock lock(s_.mu);
    if (p.empty()) {
      const uint8_t flag = s_.db.AllowDuplicates() ? 1 : 0;
      lock.unlock();
      return Reply(CMD_DUP_CHECK, 0, {flag});
    }
    s_.db.SetAllowDuplicates(p[0] == 1);
    s_.SaveLocked();
    lock.unlock();
    Reply(CMD_DUP_CHECK, 0);
  }

  void OnEnroll(uint8_t cmd, const Bytes& p) {
    const bool admin = p[0] != 0;
    const std::string name = NameFromField(&p[1]);
    const uint8_t direction = p[33];
    const int limitSeconds = p[34];
    const bool valid = cmd == CMD_ENROLL ? IsDirection(direction) : direction == 0;
    if (!valid || limitSeconds == 0) return Invalid(cmd);
    int passMs;
    {
      std::lock_guard lock(s_.mu);
      passMs = s_.options.enrollPassMs;
    }
    StartJob(cmd, passMs, limitSeconds * 1000, [this, cmd, admin, name, direction] {
      if (cmd == CMD_ENROLL)
        FinishPass(admin, name, direction);
      else
        FinishSingleShot(admin, name);
    });
  }

  // Result 0 when a new user may be enrolled under this name, else the refusal.
  uint8_t EnrollRefusalLocked(const std::string& name) const {
    if (!s_.db.AllowDuplicates() && s_.db.FindByName(name) != nullptr) return DEV_FACE_ALREADY_ENROLLED;
    if (s_.db.Full() || s_.db.LowestFreeId() == 0) return DEV_MAX_USER_COUNT;
    return 0;
  }

  void FinishSingleShot(bool admin, const std::string& name) {
    enrollRun_.reset();
    std::unique_lock lock(s_.mu);
    if (const uint8_t refusal = EnrollRefusalLocked(name); refusal != 0) {
      lock.unlock();
      return Reply(CMD_ENROLL_SINGLE, refusal);
    }
    const uint16_t id = s_.db.LowestFreeId();
    s_.db.Add(id, name, admin);
    s_.SaveLocked();
    lock.unlock();
    Bytes data;
    PutBe16(data, id);
    data.push_back(kSingleShotMask);
    Reply(CMD_ENROLL_SINGLE, 0, data);
  }

  void FinishPass(bool admin, const std::string& name, uint8_t direction) {
    // The middle pass starts a run afresh, and so does another face.
    if (enrollRun_ && (direction == kEnrollDirections[0] || enrollRun_->name != name ||
                       enrollRun_->admin != admin))
      enrollRun_.reset();
    std::unique_lock lock(s_.mu);
    if (!enrollRun_) {
      if (const uint8_t refusal = EnrollRefusalLocked(name); refusal != 0) {
        lock.unlock();
        return Reply(CMD_ENROLL, refusal);
      }
      enrollRun_ = EnrollRun{name, admin, s_.db.LowestFreeId(), 0};
    }
    enrollRun_->mask = static_cast<uint8_t>(enrollRun_->mask | direction);
    uint16_t id = enrollRun_->id;
    const uint8_t mask = enrollRun_->mask;
    if (mask == kAllDirectionsMask) {
      // The ID may have been taken meanwhile by another way into the table.
      if (s_.db.Find(id) != nullptr) id = s_.db.LowestFreeId();
      enrollRun_.reset();
      if (id == 0 || s_.db.Full()) {
        lock.unlock();
        return Reply(CMD_ENROLL, DEV_MAX_USER_COUNT);
      }
      s_.db.Add(id, name, admin);
      s_.SaveLocked();
    }
    lock.unlock();
    Bytes data;
    PutBe16(data, id);
    data.push_back(mask);
    Reply(CMD_ENROLL, 0, data);
  }

  void OnVerify(const Bytes& p) {
    const int limitSeconds = p[1];
    if (limitSeconds == 0) return Invalid(CMD_VERIFY);
    int verifyMs;
    {
      std::lock_guard lock(s_.mu);
      verifyMs = s_.options.verifyMs;
    }
    StartJob(CMD_VERIFY, verifyMs, limitSeconds * 1000, [this] { FinishVerify(); });
  }

  void FinishVerify() {
    std::unique_lock lock(s_.mu);
    const SimUser* user = nullptr;
    if (s_.verifyUser != 0) {
      user = s_.db.Find(s_.verifyUser);
    } else if (s_.db.Count() != 0) {
      user = s_.db.Find(s_.db.Ids().front());
    }
    if (user == nullptr) {
      lock.unlock();
      return Reply(CMD_VERIFY, DEV_NO_ENROLLED_USER);
    }
    Bytes data;
    PutBe16(data, user->id);
    PutNameField(data, user->name);
    data.push_back(user->admin ? 1 : 0);
    data.push_back(kUnlockGranted);
    lock.unlock();
    Reply(CMD_VERIFY, 0, data);
  }

  void OnUserInfo(uint16_t id) {
    std::unique_lock lock(s_.mu);
    const SimUser* user = s_.db.Find(id);
    if (user == nullptr) {
      lock.unlock();
      return Reply(CMD_GET_USER_INFO, DEV_NO_ENROLLED_USER);
    }
    Bytes data;
    PutBe16(data, user->id);
    PutNameField(data, user->name);
    data.push_back(user->admin ? 1 : 0);
    lock.unlock();
    Reply(CMD_GET_USER_INFO, 0, data);
  }

  void OnListIds() {
    std::unique_lock lock(s_.mu);
    const std::vector<uint16_t> ids = s_.db.Ids();
    lock.unlock();
    Bytes data;
    PutBe16(data, static_cast<uint16_t>(ids.size()));
    for (uint16_t id : ids) PutBe16(data, id);
    Reply(CMD_GET_ALL_USER_ID, 0, data);
  }

  void OnDeleteUser(uint16_t id) {
    std::unique_lock lock(s_.mu);
    const bool removed = s_.db.Remove(id);
    if (removed) s_.SaveLocked();
    lock.unlock();
    Reply(CMD_DEL_USER, removed ? 0 : DEV_NO_ENROLLED_USER);
  }

  void OnDeleteAll() {
    enrollRun_.reset();
    {
      std::lock_guard lock(s_.mu);
      s_.db.Clear();
      s_.SaveLocked();
    }
    Reply(CMD_DEL_ALL, 0);
  }

  void OnSnap() {
    unsigned shot;
    {
      std::lock_guard lock(s_.mu);
      shot = s_.shots + 1;
    }
    Bytes jpeg = RenderSnapshotJpeg(LocalTimeText(), shot);
    if (jpeg.empty()) return Reply(CMD_SNAP_IMAGE, DEV_CAMERA_OPEN_FAILED);
    {
      std::lock_guard lock(s_.mu);
      s_.shots = shot;
      s_.snapshot = std::move(jpeg);
    }
    Reply(CMD_SNAP_IMAGE, 0);
  }

  void OnImageSize(uint8_t number) {
    if (number != kImageNumber) return Invalid(CMD_GET_SAVED_IMAGE);
    uint32_t size;
    {
      std::lock_guard lock(s_.mu);
      size = static_cast<uint32_t>(s_.snapshot.size());
    }
    Bytes data;
    PutBe32(data, size);
    Reply(CMD_GET_SAVED_IMAGE, 0, data);
  }

  void OnImageChunk(uint32_t offset, uint32_t length) {
    Bytes chunk;
    {
      std::lock_guard lock(s_.mu);
      const uint64_t end = static_cast<uint64_t>(offset) + length;
      if (length != 0 && end <= s_.snapshot.size())
        chunk.assign(s_.snapshot.begin() + offset, s_.snapshot.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (chunk.empty()) return Invalid(CMD_UPLOAD_IMAGE);
    SendData(CMD_UPLOAD_IMAGE, chunk.data(), chunk.size());
  }

  void OnTemplateChunkOut(uint16_t id, uint32_t offset, uint32_t length) {
    Bytes chunk;
    bool known;
    {
      std::lock_guard lock(s_.mu);
      const SimUser* user = s_.db.Find(id);
      known = user != nullptr;
      const uint64_t end = static_cast<uint64_t>(offset) + length;
      if (known && length != 0 && end <= user->faceTemplate.size())
        chunk.assign(user->faceTemplate.begin() + offset,
                     user->faceTemplate.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // A refusal tells the host at once that no data will come.
    if (!known) return Reply(CMD_TEMPLATE_UPLOAD, DEV_NO_ENROLLED_USER);
    if (chunk.empty()) return Invalid(CMD_TEMPLATE_UPLOAD);
    SendData(CMD_TEMPLATE_UPLOAD, chunk.data(), chunk.size());
  }

  void OnTemplateChunkIn(const Bytes& p) {
    if (p.size() < 9) return Invalid(CMD_TEMPLATE_DOWNLOAD);
    const uint32_t offset = Be32(&p[1]);
    const uint32_t length = Be32(&p[5]);
    // No holes: a chunk continues the bytes so far, or starts over at offset 0.
    if (p.size() != 9 + static_cast<uint64_t>(length) || length == 0 || offset > staged_.size() ||
        static_cast<uint64_t>(offset) + length > kTemplateSize)
      return Invalid(CMD_TEMPLATE_DOWNLOAD);
    staged_.resize(offset);
    staged_.insert(staged_.end(), p.begin() + 9, p.end());
    Reply(CMD_TEMPLATE_DOWNLOAD, 0);
  }

  void OnTemplateCommit(uint16_t id) {
    if (id == 0 || id == kNoUserId || staged_.size() != kTemplateSize) {
      staged_.clear();
      return Invalid(CMD_TEMPLATE_COMMIT);
    }
    uint8_t result = 0;
    {
      std::lock_guard lock(s_.mu);
      SimUser* user = s_.db.Find(id);
      if (user == nullptr && s_.db.Full()) {
        result = DEV_MAX_USER_COUNT;
      } else {
        if (user == nullptr) user = &s_.db.Add(id, "", false);
        user->faceTemplate = staged_;
        s_.SaveLocked();
      }
    }
    staged_.clear();
    Reply(CMD_TEMPLATE_COMMIT, result);
  }

  Shared& s_;
  const int fd_;
  const LineKind kind_;
  HostFrameParser parser_;

  std::deque<Segment> out_;
  size_t outPos_ = 0;
  Clock::time_point lineFreeAt_{};
  Clock::time_point lastSegmentEnd_{};
  std::optional<Clock::time_point> flushWake_;
  bool wantWritable_ = false;
  bool hungUp_ = false;
  bool closed_ = false;
  bool failed_ = false;
  uint64_t faultEpoch_ = 0;
  uint64_t framesSinceFaults_ = 0;
  uint64_t bytesSinceFaults_ = 0;

  std::optional<Job> job_;
  std::optional<EnrollRun> enrollRun_;
  Bytes staged_;  // template bytes downloaded so far
};

ModuleSimulator::ModuleSimulator(SimOptions options)
    : shared_(std::make_unique<Shared>(std::move(options))) {}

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
  const int wakeFd = shared_->wakePipe[1];
  std::stop_callback wakeOnStop(stop, [wakeFd] {
    const uint8_t byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakeFd, &byte, 1);
  });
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

FaultSwitches ModuleSimulator::Faults() const {
  std::lock_guard lock(shared_->mu);
  return shared_->options.faults;
}

void ModuleSimulator::SetFaults(FaultSwitches faults) {
  std::lock_guard lock(shared_->mu);
  shared_->options.faults = std::move(faults);
  ++shared_->faultEpoch;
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

uint64_t ModuleSimulator::BytesSent() const {
  std::lock_guard lock(shared_->mu);
  return shared_->bytesSent;
}

}  // namespace orlin::sim
