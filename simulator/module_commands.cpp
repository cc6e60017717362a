#include "module_commands.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "big_endian.h"
#include "codes.h"
#include "hex_text.h"
#include "line_writer.h"
#include "module_state.h"
#include "snapshot_image.h"

namespace orlin::sim {
namespace {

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

void ModuleCommands::Reply(uint8_t command, uint8_t result, const Bytes& data) {
  for (const Bytes& note : out_.CurrentFaults().extraNotes)
    if (!note.empty()) out_.SendFrame(MSG_NOTE, note);
  Bytes payload{command, result};
  payload.insert(payload.end(), data.begin(), data.end());
  out_.SendFrame(MSG_REPLY, payload);
}

void ModuleCommands::SendFaceState(uint16_t state) {
  Bytes payload(kFaceStateNoteSize, 0);
  payload[0] = kFaceStateNote;
  payload[1] = static_cast<uint8_t>(state & 0xFF);  // low byte first, unlike everything else
  payload[2] = static_cast<uint8_t>(state >> 8);
  out_.SendFrame(MSG_NOTE, payload);
}

void ModuleCommands::SendData(uint8_t command, const uint8_t* bytes, size_t count) {
  uint16_t frameSize;
  {
    std::lock_guard lock(s_.mu);
    frameSize = std::max<uint16_t>(1, s_.options.dataFrameSize);
  }
  for (size_t at = 0; at < count; at += frameSize) {
    const size_t n = std::min<size_t>(frameSize, count - at);
    out_.SendFrame(MSG_DATA, Bytes(bytes + at, bytes + at + n));
  }
  if (out_.CurrentFaults().trailingDataReply) Reply(command, 0);
}

void ModuleCommands::RunDue(Clock::time_point now) {
  std::optional<TimedJob::Finish> finish =
      job_.RunDue(now, [this](uint16_t state) { SendFaceState(state); });
  if (!finish) return;
  EndJob();
  (*finish)();
}

void ModuleCommands::StartJob(uint8_t command, int durationMs, int limitMs,
                              TimedJob::Finish finish) {
  std::vector<uint16_t> states;
  {
    std::lock_guard lock(s_.mu);
    states = s_.options.faceStates;
    s_.busy = true;
  }
  job_.Start(command, states, durationMs, limitMs, Clock::now(), std::move(finish),
             [this, command] { Reply(command, DEV_TIMEOUT); });
}

void ModuleCommands::EndJob() {
  job_.End();
  std::lock_guard lock(s_.mu);
  s_.busy = false;
}

void ModuleCommands::Handle(const HostFrame& frame) {
  const uint8_t cmd = frame.id;
  const FaultSwitches faults = out_.CurrentFaults();
  if (faults.silentCommands.count(cmd) != 0) {
    s_.Event("no reply to command " + HexByte(cmd) + " (fault)");
    return;
  }
  if (faults.oversizedFrameBefore == cmd)
    out_.SendFrame(MSG_DATA, Bytes(faults.oversizedFrameLength, kOversizedFill));
  if (auto forced = faults.forcedResults.find(cmd); forced != faults.forcedResults.end()) {
    Reply(cmd, forced->second);
    return;
  }
  if (job_.Running() && cmd != CMD_RESET && cmd != CMD_GET_STATUS) {
    Reply(cmd, DEV_COMMAND_REJECTED);
    return;
  }
  const Bytes& p = frame.payload;
  switch (cmd) {
    case CMD_RESET:
      return OnReset();
    case CMD_GET_STATUS:
      return p.empty() ? OnStatus() : Invalid(cmd);
    case CMD_VERIFY:
      return p.size() == kVerifyRequestSize ? OnVerify(p) : Invalid(cmd);
    case CMD_ENROLL:
    case CMD_ENROLL_SINGLE:
      return p.size() == kEnrollRequestSize ? OnEnroll(cmd, p) : Invalid(cmd);
    case CMD_SNAP_IMAGE:
      return p.size() == 2 ? OnSnap() : Invalid(cmd);
    case CMD_GET_SAVED_IMAGE:
      return p.size() == 1 ? OnImageSize(p[0]) : Invalid(cmd);
    case CMD_UPLOAD_IMAGE:
      return p.size() == 8 ? OnImageChunk(Be32(&p[0]), Be32(&p[4])) : Invalid(cmd);
    case CMD_DEL_USER:
      return p.size() == 3 ? OnDeleteUser(Be16(&p[0])) : Invalid(cmd);
    case CMD_DEL_ALL:
      return p.size() == 1 ? OnDeleteAll() : Invalid(cmd);
    case CMD_GET_USER_INFO:
      return p.size() == 2 ? OnUserInfo(Be16(&p[0])) : Invalid(cmd);
    case CMD_GET_ALL_USER_ID:
      return p.size() == 1 ? OnListIds() : Invalid(cmd);
    case CMD_DUP_CHECK:
      return OnDupCheck(p);
    case CMD_TEMPLATE_DOWNLOAD:
      return OnTemplateChunkIn(p);
    case CMD_TEMPLATE_COMMIT:
      return p.size() == 3 ? OnTemplateCommit(Be16(&p[1])) : Invalid(cmd);
    case CMD_TEMPLATE_UPLOAD:
      return p.size() == 11 ? OnTemplateChunkOut(Be16(&p[1]), Be32(&p[3]), Be32(&p[7]))
                            : Invalid(cmd);
    default:
      return Reply(cmd, DEV_COMMAND_REJECTED);
  }
}

void ModuleCommands::Invalid(uint8_t cmd) { Reply(cmd, DEV_INVALID_PARAMETER); }

void ModuleCommands::OnReset() {
  if (job_.Running()) {
    const uint8_t interrupted = job_.Command();
    EndJob();
    Reply(interrupted, DEV_PROCESS_TERMINATED);
  }
  enrollRun_.reset();
  staged_.clear();
  Reply(CMD_RESET, 0);
}

void ModuleCommands::OnStatus() {
  Reply(CMD_GET_STATUS, 0, {job_.Running() ? kStatusBusy : kStatusStandby});
}

void ModuleCommands::OnDupCheck(const Bytes& p) {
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

void ModuleCommands::OnEnroll(uint8_t cmd, const Bytes& p) {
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
uint8_t ModuleCommands::EnrollRefusalLocked(const std::string& name) const {
  if (!s_.db.AllowDuplicates() && s_.db.FindByName(name) != nullptr)
    return DEV_FACE_ALREADY_ENROLLED;
  if (s_.db.Full() || s_.db.LowestFreeId() == 0) return DEV_MAX_USER_COUNT;
  return 0;
}

void ModuleCommands::FinishSingleShot(bool admin, const std::string& name) {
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

void ModuleCommands::FinishPass(bool admin, const std::string& name, uint8_t direction) {
  // The middle pass starts a run afresh, and so does another face.
  if (enrollRun_ &&
      (direction == kEnrollDirections[0] || enrollRun_->name != name || enrollRun_->admin != admin))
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

void ModuleCommands::OnVerify(const Bytes& p) {
  const int limitSeconds = p[1];
  if (limitSeconds == 0) return Invalid(CMD_VERIFY);
  int verifyMs;
  {
    std::lock_guard lock(s_.mu);
    verifyMs = s_.options.verifyMs;
  }
  StartJob(CMD_VERIFY, verifyMs, limitSeconds * 1000, [this] { FinishVerify(); });
}

void ModuleCommands::FinishVerify() {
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

void ModuleCommands::OnUserInfo(uint16_t id) {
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

void ModuleCommands::OnListIds() {
  std::unique_lock lock(s_.mu);
  const std::vector<uint16_t> ids = s_.db.Ids();
  lock.unlock();
  Bytes data;
  PutBe16(data, static_cast<uint16_t>(ids.size()));
  for (uint16_t id : ids) PutBe16(data, id);
  Reply(CMD_GET_ALL_USER_ID, 0, data);
}

void ModuleCommands::OnDeleteUser(uint16_t id) {
  std::unique_lock lock(s_.mu);
  const bool removed = s_.db.Remove(id);
  if (removed) s_.SaveLocked();
  lock.unlock();
  Reply(CMD_DEL_USER, removed ? 0 : DEV_NO_ENROLLED_USER);
}

void ModuleCommands::OnDeleteAll() {
  enrollRun_.reset();
  {
    std::lock_guard lock(s_.mu);
    s_.db.Clear();
    s_.SaveLocked();
  }
  Reply(CMD_DEL_ALL, 0);
}

void ModuleCommands::OnSnap() {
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

void ModuleCommands::OnImageSize(uint8_t number) {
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

void ModuleCommands::OnImageChunk(uint32_t offset, uint32_t length) {
  Bytes chunk;
  {
    std::lock_guard lock(s_.mu);
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    if (length != 0 && end <= s_.snapshot.size())
      chunk.assign(s_.snapshot.begin() + offset,
                   s_.snapshot.begin() + static_cast<std::ptrdiff_t>(end));
  }
  if (chunk.empty()) return Invalid(CMD_UPLOAD_IMAGE);
  SendData(CMD_UPLOAD_IMAGE, chunk.data(), chunk.size());
}

void ModuleCommands::OnTemplateChunkOut(uint16_t id, uint32_t offset, uint32_t length) {
  Bytes chunk;
  bool known;
  {
    std::lock_guard lock(s_.mu);
    const SimUser* user = s_.db.Find(id);
    known = user != nullptr;
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    if (known && length != 0 && end <= user->faceTemplate.size())
      chunk.assign(user->faceTemplate.data() + offset, user->faceTemplate.data() + end);
  }
  // A refusal tells the host at once that no data will come.
  if (!known) return Reply(CMD_TEMPLATE_UPLOAD, DEV_NO_ENROLLED_USER);
  if (chunk.empty()) return Invalid(CMD_TEMPLATE_UPLOAD);
  SendData(CMD_TEMPLATE_UPLOAD, chunk.data(), chunk.size());
}

void ModuleCommands::OnTemplateChunkIn(const Bytes& p) {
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

void ModuleCommands::OnTemplateCommit(uint16_t id) {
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
      if (user == nullptr) {
        // A template this module made carries the user's record; any other gives an unnamed
        // user.
        std::string name;
        bool admin = false;
        RecordInTemplate(staged_, name, admin);
        user = &s_.db.Add(id, name, admin);
      }
      user->faceTemplate = staged_;
      s_.SaveLocked();
    }
  }
  staged_.clear();
  Reply(CMD_TEMPLATE_COMMIT, result);
}

}  // namespace orlin::sim
