// orlin_soak: random commands of the console's operations against the module simulator, with
// random faults switched on and off, for a given time. Checks after every command that it
// ended with exactly one outcome line (success lines only after an "OK"), that no file was left
// half written, that the next command works right after the faults are off, and that memory stays
// level. Prints one summary line; exits 1 on any violation. Run by scripts/soak, not by ctest.
//
// Usage: orlin_soak [--minutes M] [--seconds S] [--seed N] [--verbose]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "line_collector.h"
#include "note_line.h"
#include "transfers.h"
#include "worker_set.h"
#include "protocol.h"
#include "serial_link_hooks.h"
#include "serial_port.h"
#include "pty_simulator.h"
#include "outcome_check.h"

namespace orlin::reliability {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Growth of the resident set between the two samples that counts as a leak.
constexpr double kMaxRssGrowthMiB = 16.0;

// Under AddressSanitizer freed memory is held in quarantine, so the resident set grows anyway;
// leaks are LeakSanitizer's to report there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kJudgeMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif
#else
constexpr bool kJudgeMemory = true;
#endif

double RssMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

Bytes ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// One set of fault switches, and the commands that may run under it: tiny pieces with long
// pauses would keep a transfer, a verification or a long user list going for minutes.
struct Fault {
  std::string name;
  sim::FaultSwitches switches;
  bool shortRepliesOnly = false;
};

struct Options {
  double seconds = 60;
  unsigned seed = std::random_device{}();
  bool verbose = false;
};

class Soak {
 public:
  explicit Soak(const Options& options) : options_(options), random_(options.seed) {}

  int Run() {
    if (!Start()) return 2;
    const Clock::time_point begin = Clock::now();
    WarmUp();
    const Clock::time_point end =
        begin + std::chrono::milliseconds(static_cast<int64_t>(options_.seconds * 1000));
    Clock::time_point nextProgress = begin + std::chrono::seconds(30);
    while (Clock::now() < end) {
      Episode();
      if (Clock::now() >= nextProgress) {
        nextProgress += std::chrono::seconds(30);
        std::fprintf(stderr, "soak: %.0f s, %zu commands, %zu violations, rss %.1f MiB\n",
                     std::chrono::duration<double>(Clock::now() - begin).count(), commands_,
                     violations_, RssMiB());
      }
    }
    const double rssEnd = RssMiB();
    const bool memoryOk = !kJudgeMemory || rssEnd - *rssStart_ <= kMaxRssGrowthMiB;
    if (!memoryOk) ++violations_;
    Stop();
    PrintSummary(std::chrono::duration<double>(Clock::now() - begin).count(), rssEnd, memoryOk);
    return violations_ == 0 ? 0 : 1;
  }

 private:
  // Every command once on a clean line, so that the first memory sample comes after the
  // caches (the simulator's picture rendering above all) have been filled.
  void WarmUp() {
    for (const auto command :
         {Command::kStatus, Command::kListAll, Command::kGetInfo, Command::kEnroll1,
          Command::kEnroll5, Command::kVerify, Command::kSnapshot, Command::kTemplateUpload,
          Command::kTemplateDownload, Command::kReset})
      RunChecked(command);
    WorkerRound();
    rssStart_ = RssMiB();
  }

  // ---- the line ----

  bool Start() {
    dir_ = fs::temp_directory_path() / ("orlin-soak-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    sim::SimOptions sim;
    sim.enrollPassMs = 80;
    sim.verifyMs = 80;
    sim.faceStates = {1, 6, 0};
    sim.allowDuplicates = true;
    sim.recordHostFrames = false;  // a long run would keep every frame
    simulator_ = std::make_unique<sim::PtySimulator>(sim);
    std::string error;
    if (!simulator_->Start(&error)) {
      std::fprintf(stderr, "soak: the simulator did not start: %s\n", error.c_str());
      return false;
    }
    if (!Open()) return false;
    for (const char* name : {"Ann", "Bob", "Cy"}) Module().AddUser(name, false);
    return true;
  }

  bool Open() {
    const std::string& path = simulator_->PortPath();
    if (!SerialOpen(std::wstring(path.begin(), path.end()), 115200)) {
      std::fprintf(stderr, "soak: cannot open %s: %s\n", path.c_str(), SerialLastError().c_str());
      return false;
    }
    OpenLink(SerialLinkHooks(&ops::LogNote));
    return true;
  }

  // The line came back after the close fault: Close, the module on a fresh terminal, Open.
  void Replug() {
    ++lineDrops_;
    SerialClose();
    Module().SetFaults({});
    std::string error;
    if (!simulator_->Start(&error) || !Open()) {
      Violation("replug", {}, "the line could not be opened again: " + error);
      std::exit(1);
    }
  }

  void Stop() {
    SerialClose();
    simulator_->Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  sim::ModuleSimulator& Module() { return simulator_->Module(); }

  // ---- random choices ----

  unsigned Below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }

  uint8_t AnyCommandCode() {
    static const uint8_t kCodes[] = {
        CMD_RESET,      CMD_GET_STATUS,        CMD_VERIFY,          CMD_ENROLL,
        CMD_SNAP_IMAGE, CMD_GET_SAVED_IMAGE,   CMD_UPLOAD_IMAGE,    CMD_ENROLL_SINGLE,
        CMD_DEL_USER,   CMD_DEL_ALL,           CMD_GET_USER_INFO,   CMD_GET_ALL_USER_ID,
        CMD_DUP_CHECK,  CMD_TEMPLATE_DOWNLOAD, CMD_TEMPLATE_COMMIT, CMD_TEMPLATE_UPLOAD};
    return kCodes[Below(std::size(kCodes))];
  }

  Fault RandomFault() {
    Fault f;
    switch (Below(10)) {
      case 0: {
        static const Bytes kStrays[] = {{0x00, 0x13, 0xFF, 0xAA},
                                        {0xAA, 0x00, 0xEF, 0x01, 0xEF},
                                        {0xEF, 0xAA, 0x00, 0x00, 0x02, 0x11, 0x00, 0x14}};
        f.name = "stray bytes";
        f.switches.strayBytes = kStrays[Below(std::size(kStrays))];
        break;
      }
      case 1:
        f.name = "bad check";
        f.switches.badCheckEveryN = 1 + Below(7);
        break;
      case 2:
        f.name = "split";
        f.switches.splitPieceBytes = 64 + Below(1500);
        f.switches.splitDelayMs = static_cast<int>(Below(60));
        break;
      case 3:
        f.name = "slow pieces";
        f.switches.splitPieceBytes = 1 + Below(4);
        f.switches.splitDelayMs =
            Chance(50) ? 20 + static_cast<int>(Below(40)) : 350 + static_cast<int>(Below(200));
        f.shortRepliesOnly = true;
        break;
      case 4:
        f.name = "silent";
        for (unsigned i = 0, n = 1 + Below(3); i < n; ++i)
          f.switches.silentCommands.insert(AnyCommandCode());
        break;
      case 5:
        f.name = "forced result";
        f.switches.forcedResults[AnyCommandCode()] = static_cast<uint8_t>(Below(16));
        break;
      case 6: {
        f.name = "notes";
        const bool faceStates = Chance(30);
        Bytes note = faceStates ? Bytes(17, 0) : Bytes{0x03, 0x00};
        note[0] = faceStates ? 0x01 : 0x03;
        note[1] = static_cast<uint8_t>(Below(20));
        f.switches.extraNotes.assign(1 + Below(60), note);
        break;
      }
      case 7: {
        f.name = "oversized frame";
        const uint8_t before = AnyCommandCode();
        f.switches.oversizedFrameBefore = before;
        // Before a chunk, a data frame that fits the 4096 bytes of a chunk is no fault the
        // console can see (data frames carry no offset): it would be taken as chunk bytes.
        const bool chunk = before == CMD_UPLOAD_IMAGE || before == CMD_TEMPLATE_UPLOAD;
        const unsigned least = chunk ? 4097 : 5;
        f.switches.oversizedFrameLength =
            static_cast<uint16_t>(Chance(20) ? 65535 : least + Below(6000));
        break;
      }
      case 8:
        f.name = "line closed";
        f.switches.closeAfterBytes = Chance(40) ? Below(12) : Below(20000);
        break;
      default:
        f.name = "trailing data reply";
        f.switches.trailingDataReply = true;
        break;
    }
    return f;
  }

  // ---- one episode: maybe a fault, a few commands, the port checked afterwards ----

  void Episode() {
    std::optional<Fault> fault;
    if (Chance(35)) {
      fault = RandomFault();
      // Now and then two faults at once.
      // Slow pieces stay alone: with notes or an oversized frame on top, the module would
      // trickle for minutes.
      if (Chance(20) && !fault->shortRepliesOnly) {
        const Fault second = RandomFault();
        if (second.name != "line closed" && second.name != fault->name &&
            !second.shortRepliesOnly) {
          Merge(fault->switches, second.switches);
          fault->name += " + " + second.name;
        }
      }
      ++faults_[fault->name];
      ++faultCount_;
      faultInForce_ = fault->name;
      Module().SetFaults(fault->switches);
    }
    const unsigned commands = fault ? 1 + Below(3) : 1;
    for (unsigned i = 0; i < commands; ++i) OneCommand(fault && fault->shortRepliesOnly);
    faultInForce_ = "none";
    if (!fault) return;
    Module().SetFaults({});
    // An I/O failure comes only from the line closed by the fault; the simulator's serving
    // thread notes that a moment after the host has seen it.
    if (ioFailureInEpisode_) WaitUntilNotServing();
    ioFailureInEpisode_ = false;
    if (!simulator_->Serving()) Replug();
    CheckPortWorks(fault->name);
  }

  static void Merge(sim::FaultSwitches& into, const sim::FaultSwitches& from) {
    if (!from.strayBytes.empty()) into.strayBytes = from.strayBytes;
    if (from.badCheckEveryN) into.badCheckEveryN = from.badCheckEveryN;
    if (from.splitPieceBytes) {
      into.splitPieceBytes = from.splitPieceBytes;
      into.splitDelayMs = from.splitDelayMs;
    }
    into.silentCommands.insert(from.silentCommands.begin(), from.silentCommands.end());
    into.forcedResults.insert(from.forcedResults.begin(), from.forcedResults.end());
    if (!from.extraNotes.empty()) into.extraNotes = from.extraNotes;
    if (from.oversizedFrameBefore) {
      into.oversizedFrameBefore = from.oversizedFrameBefore;
      into.oversizedFrameLength = from.oversizedFrameLength;
    }
    into.trailingDataReply = into.trailingDataReply || from.trailingDataReply;
    // A 64 KiB frame in small delayed pieces would hold the line for a minute.
    if (into.splitPieceBytes != 0 && into.oversizedFrameBefore)
      into.oversizedFrameLength = std::min<uint16_t>(into.oversizedFrameLength, 6000);
  }

  // Right after the faults are off, with no wait for the line to fall silent, the next command
  // works: whatever the fault left on the line (late replies, data frames of a broken-off chunk,
  // the rest of a damaged frame) is read through, not taken for the answer. The status may be
  // Busy when the fault swallowed the RESET of an enrollment; the module then is busy.
  void CheckPortWorks(const std::string& fault) {
    ops::LineCollector log;
    ops::GetStatus(log);
    const std::vector<std::wstring> lines = log.Lines();
    const LogCheck check = CheckLines(Command::kStatus, lines);
    ++checksAfterFaults_;
    if (!check.problem.empty()) return Violation("status after " + fault, lines, check.problem);
    if (!check.ok)
      Violation("status after " + fault, lines, "the next command after the fault failed");
  }

  void WaitUntilNotServing() {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    while (simulator_->Serving() && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void OneCommand(bool shortRepliesOnly) {
    static const std::pair<Command, unsigned> kWeights[] = {
        {Command::kStatus, 10},        {Command::kGetDupFlag, 4},       {Command::kSetDupFlag, 3},
        {Command::kReset, 4},          {Command::kDeleteUser, 3},       {Command::kDeleteAll, 1},
        {Command::kListAll, 6},        {Command::kGetInfo, 6},          {Command::kEnroll1, 6},
        {Command::kEnroll5, 2},        {Command::kVerify, 5},           {Command::kSnapshot, 5},
        {Command::kTemplateUpload, 5}, {Command::kTemplateDownload, 4},
    };
    static const std::set<Command> kShortReplies = {Command::kStatus,     Command::kGetDupFlag,
                                                    Command::kSetDupFlag, Command::kReset,
                                                    Command::kDeleteUser, Command::kDeleteAll};
    unsigned total = 0;
    for (const auto& [command, weight] : kWeights) total += weight;
    // Some rounds run an enrollment or verification on a worker with something else meanwhile.
    if (!shortRepliesOnly && Chance(12)) return WorkerRound();
    for (;;) {
      unsigned pick = Below(total);
      Command command = Command::kStatus;
      for (const auto& [c, weight] : kWeights) {
        if (pick < weight) {
          command = c;
          break;
        }
        pick -= weight;
      }
      if (shortRepliesOnly && !kShortReplies.count(command)) continue;
      return RunChecked(command);
    }
  }

  // An ID for the ID fields: mostly enrolled users, sometimes free ones or refused texts.
  std::wstring IdText() {
    const std::vector<sim::SimUser> users = Module().Users();
    if (Chance(6)) {
      static const wchar_t* kRefused[] = {L"", L"0", L"-4", L"abc"};
      return kRefused[Below(std::size(kRefused))];
    }
    if (users.empty() || Chance(15)) return std::to_wstring(1 + Below(150));
    return std::to_wstring(users[Below(static_cast<unsigned>(users.size()))].id);
  }

  ops::EnrollInput EnrollFields() {
    static const wchar_t* kNames[] = {L"Ann", L"Bob", L"Cy",  L"Dee",
                                      L"Eve", L"Flo", L"Gus", L"Hal"};
    return ops::EnrollFields(kNames[Below(std::size(kNames))], Chance(30), Chance(10) ? L"" : L"3");
  }

  // One command: what runs (on this thread or a worker's), and what is checked once it has
  // ended and its lines have been counted.
  struct Job {
    Command command = Command::kStatus;
    std::function<void(ops::LogSink&)> run;
    std::function<void(const LogCheck&, const std::vector<std::wstring>&)> after;
    bool fileChosen = true;
  };

  Job MakeJob(Command command) {
    Job job;
    job.command = command;
    switch (command) {
      case Command::kStatus:
        job.run = [](ops::LogSink& l) { ops::GetStatus(l); };
        break;
      case Command::kGetDupFlag:
        job.run = [](ops::LogSink& l) { ops::GetDupFlag(l); };
        break;
      case Command::kSetDupFlag: {
        auto prompt = std::make_shared<ops::FixedPrompt>(Chance(70));
        job.run = [prompt](ops::LogSink& l) { ops::SetDupFlag(*prompt, l); };
        break;
      }
      case Command::kReset:
        job.run = [](ops::LogSink& l) { ops::Reset(l); };
        break;
      // The ID fields' text goes through the dialog's rule, as the buttons do.
      case Command::kDeleteUser:
        job.run = [id = IdText()](ops::LogSink& l) {
          if (const auto v = ops::UserIdField(id, l)) ops::DeleteUser(*v, l);
        };
        break;
      case Command::kDeleteAll:
        job.run = [](ops::LogSink& l) { ops::DeleteAll(l); };
        break;
      case Command::kListAll:
        job.run = [](ops::LogSink& l) { ops::ListAll(l); };
        break;
      case Command::kGetInfo:
        job.run = [id = IdText()](ops::LogSink& l) {
          if (const auto v = ops::UserIdField(id, l)) ops::GetInfo(*v, l);
        };
        break;
      case Command::kEnroll1:
      case Command::kEnroll5: {
        const ops::EnrollMode mode = command == Command::kEnroll1
                                         ? ops::EnrollMode::kSingle
                                         : ops::EnrollMode::kFiveDirections;
        job.run = [mode, fields = EnrollFields()](ops::LogSink& l) {
          ops::Enroll(mode, fields, l);
        };
        break;
      }
      case Command::kVerify:
        job.run = [](ops::LogSink& l) { ops::Verify(l); };
        break;
      case Command::kSnapshot:
        SnapshotJob(job);
        break;
      case Command::kTemplateUpload:
        TemplateUploadJob(job);
        break;
      case Command::kTemplateDownload:
        TemplateDownloadJob(job);
        break;
    }
    return job;
  }

  void RunChecked(Command command) {
    const Job job = MakeJob(command);
    ops::LineCollector log;
    job.run(log);
    Finish(job, log.Lines());
  }

  void Finish(const Job& job, const std::vector<std::wstring>& lines) {
    const LogCheck check = Count(job.command, lines, job.fileChosen);
    if (job.after) job.after(check, lines);
  }

  LogCheck Count(Command command, const std::vector<std::wstring>& lines, bool fileChosen = true) {
    ++commands_;
    const LogCheck check = CheckLines(command, lines, fileChosen);
    const std::string outcome = check.outcome.empty() ? "malformed" : check.outcome;
    ++outcomes_[outcome];
    if (outcome == "SDK error: I/O failed") ioFailureInEpisode_ = true;
    ++byCommand_[CommandName(command)][outcome];
    if (!check.problem.empty()) Violation(CommandName(command), lines, check.problem);
    previous_ = last_;
    last_ = std::string(CommandName(command)) + " " + outcome;
    if (options_.verbose) {
      std::fprintf(stderr, "%-17s %s\n", CommandName(command), check.outcome.c_str());
    }
    return check;
  }

  // ---- transfers and their files ----

  // A target file: absent, or present with bytes of its own that a failure must leave alone.
  struct Target {
    fs::path path;
    std::optional<Bytes> before;
  };

  Target PrepareTarget(const char* name) {
    Target t{dir_ / name, std::nullopt};
    std::error_code ec;
    fs::remove(t.path, ec);
    if (Chance(50)) {
      Bytes old(1 + Below(5000));
      for (uint8_t& b : old) b = static_cast<uint8_t>(random_());
      WriteFileBytes(t.path, old);
      t.before = old;
    }
    return t;
  }

  // The directory holds exactly the files the run put there: no temporary left behind.
  void CheckNoStrayFiles(const char* what) {
    static const std::set<std::string> expected = {"capture.jpg", "template.bin", "in.bin"};
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (!expected.count(name)) Violation(what, {}, "a stray file was left behind: " + name);
    }
  }

  void CheckTarget(const char* what, const Target& t, const LogCheck& check,
                   const std::optional<Bytes>& expected) {
    const bool exists = fs::exists(t.path);
    if (check.ok) {
      if (!exists) return Violation(what, {}, "success reported, no file");
      if (!expected) return Violation(what, {}, "success reported, the module holds no such bytes");
      const Bytes got = ReadFileBytes(t.path);
      if (got != *expected) {
        size_t at = 0;
        while (at < got.size() && at < expected->size() && got[at] == (*expected)[at]) ++at;
        return Violation(what, {},
                         "success reported, the file differs from the module's bytes from offset " +
                             std::to_string(at) + " (" + std::to_string(got.size()) +
                             " bytes, the module's " + std::to_string(expected->size()) + ")");
      }
    } else if (t.before) {
      if (!exists || ReadFileBytes(t.path) != *t.before)
        Violation(what, {}, "a failed transfer changed the file");
    } else if (exists) {
      Violation(what, {}, "a failed transfer left a file");
    }
  }

  void SnapshotJob(Job& job) {
    const Target t = PrepareTarget("capture.jpg");
    job.fileChosen = !Chance(5);
    auto prompt = std::make_shared<ops::FixedPrompt>(
        true, job.fileChosen ? std::optional<fs::path>(t.path) : std::nullopt);
    job.run = [prompt](ops::LogSink& l) { ops::SnapUpload(*prompt, l); };
    job.after = [this, t](const LogCheck& check, const std::vector<std::wstring>&) {
      CheckTarget("snapshot", t, check, Module().SnapshotJpeg());
      CheckNoStrayFiles("snapshot");
    };
  }

  void TemplateUploadJob(Job& job) {
    const Target t = PrepareTarget("template.bin");
    const std::wstring id = IdText();
    auto prompt = std::make_shared<ops::FixedPrompt>(true, t.path);
    job.run = [prompt, id](ops::LogSink& l) {
      if (const auto v = ops::UserIdField(id, l)) ops::TemplateUpload(*v, *prompt, l);
    };
    job.after = [this, t, id](const LogCheck& check, const std::vector<std::wstring>&) {
      std::optional<Bytes> expected;
      if (check.ok) expected = Module().Template(static_cast<uint16_t>(std::stoul(id)));
      CheckTarget("template upload", t, check, expected);
      CheckNoStrayFiles("template upload");
    };
  }

  void TemplateDownloadJob(Job& job) {
    const fs::path source = dir_ / "in.bin";
    Bytes bytes;
    const std::vector<sim::SimUser> users = Module().Users();
    if (!users.empty() && Chance(50)) {
      bytes = users[Below(static_cast<unsigned>(users.size()))].faceTemplate;
    } else {
      bytes.resize(Chance(85) ? sim::kTemplateSize : Below(9000));
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_());
    }
    WriteFileBytes(source, bytes);
    const std::wstring id = IdText();
    auto prompt = std::make_shared<ops::FixedPrompt>(true, source);
    job.run = [prompt, id](ops::LogSink& l) {
      if (const auto v = ops::UserIdField(id, l)) ops::TemplateDownload(*v, *prompt, l);
    };
    job.after = [this, source, bytes, id](const LogCheck& check,
                                          const std::vector<std::wstring>& lines) {
      if (check.ok) {
        const std::optional<Bytes> stored =
            Module().Template(static_cast<uint16_t>(std::stoul(id)));
        if (!stored || *stored != bytes)
          Violation("template download", lines, "committed, but the module holds other bytes");
      }
      if (ReadFileBytes(source) != bytes)
        Violation("template download", {}, "the source file changed");
    };
  }

  // ---- workers ----

  // An enrollment, a verification or a transfer on a worker (transfers run there under the
  // command-line tool's Ctrl-C), and meanwhile RESET, another command, or the owner going away.
  void WorkerRound() {
    ++workerRounds_;
    static const Command kOnWorker[] = {Command::kEnroll1,  Command::kEnroll5,
                                        Command::kVerify,   Command::kVerify,
                                        Command::kSnapshot, Command::kTemplateUpload};
    const Job job = MakeJob(kOnWorker[Below(std::size(kOnWorker))]);
    ops::LineCollector workerLog;
    ops::WorkerSet workers;  // goes first: its worker logs to workerLog
    workers.Start([&job, &workerLog] { job.run(workerLog); });
    std::this_thread::sleep_for(std::chrono::milliseconds(Below(250)));
    switch (Below(4)) {
      case 0:
      case 1: {
        ops::LineCollector resetLog;
        ops::Reset(resetLog);
        Count(Command::kReset, resetLog.Lines());
        break;
      }
      case 2: {
        // Another command meanwhile: refused while the worker holds the link, else carried out.
        ops::LineCollector statusLog;
        ops::GetStatus(statusLog);
        Count(Command::kStatus, statusLog.Lines());
        break;
      }
      default:
        // The owner goes away, as the dialog does when it is closed: an exchange broken off
        // is followed by RESET, so that the module is not left enrolling.
        if (workers.CancelAndJoin()) ops::SendResetOnly();
        break;
    }
    workers.Join();
    Finish(job, workerLog.Lines());
    if (CancelFlag.load() != 0 || BusyFlag.load() != 0)
      Violation("worker round", {}, "a flag was left raised");
  }

  // ---- report ----

  void Violation(const std::string& what, const std::vector<std::wstring>& lines,
                 const std::string& problem) {
    ++violations_;
    if (violations_ > 30) return;
    std::fprintf(
        stderr,
        "soak: VIOLATION in %s (after %zu commands, faults: %s, previous command: %s): %s\n",
        what.c_str(), commands_, faultInForce_.c_str(), previous_.c_str(), problem.c_str());
    for (const std::wstring& line : lines) std::fprintf(stderr, "    %s\n", Narrow(line).c_str());
  }

  void PrintSummary(double seconds, double rssEnd, bool memoryOk) {
    std::string outcomes;
    for (const auto& [outcome, count] : outcomes_)
      outcomes += (outcomes.empty() ? "" : ", ") + outcome + " " + std::to_string(count);
    std::string faults;
    for (const auto& [fault, count] : faults_)
      faults += (faults.empty() ? "" : ", ") + fault + " " + std::to_string(count);
    for (const auto& [command, counts] : byCommand_) {
      std::string line;
      for (const auto& [outcome, count] : counts)
        line += (line.empty() ? "" : ", ") + outcome + " " + std::to_string(count);
      std::fprintf(stderr, "soak:   %-17s %s\n", command.c_str(), line.c_str());
    }
    std::fprintf(stderr, "soak: faults by kind: %s\n", faults.c_str());
    std::fprintf(stderr, "soak: statuses checked right after a fault: %zu\n", checksAfterFaults_);
    std::printf(
        "soak: %.0f s, seed %u, commands %zu (%s), worker rounds %zu, faults injected %zu (line drops %zu), "
        "invariant violations %zu, rss start %.1f MiB, end %.1f MiB%s\n",
        seconds, options_.seed, commands_, outcomes.c_str(), workerRounds_, faultCount_, lineDrops_,
        violations_, *rssStart_, rssEnd,
        !kJudgeMemory ? " (not judged under a sanitizer)"
        : memoryOk    ? ""
                      : " (grew too much)");
    std::fflush(stdout);
  }

  Options options_;
  std::mt19937 random_;
  std::unique_ptr<sim::PtySimulator> simulator_;
  fs::path dir_;
  size_t commands_ = 0;
  size_t workerRounds_ = 0;
  size_t faultCount_ = 0;
  size_t lineDrops_ = 0;
  size_t violations_ = 0;
  std::map<std::string, size_t> outcomes_;
  std::map<std::string, size_t> faults_;
  std::map<std::string, std::map<std::string, size_t>> byCommand_;
  size_t checksAfterFaults_ = 0;
  bool ioFailureInEpisode_ = false;
  std::optional<double> rssStart_;
  std::string faultInForce_ = "none";
  std::string previous_ = "none";  // the command before the one just counted, and its outcome
  std::string last_ = "none";
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--minutes" && hasValue) {
      options.seconds = std::atof(argv[++i]) * 60;
    } else if (arg == "--seconds" && hasValue) {
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "--seed" && hasValue) {
      options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      return false;
    }
  }
  return options.seconds > 0;
}

}  // namespace
}  // namespace orlin::reliability

int main(int argc, char** argv) {
  orlin::reliability::Options options;
  if (!orlin::reliability::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: orlin_soak [--minutes M] [--seconds S] [--seed N] [--verbose]\n");
    return 2;
  }
  return orlin::reliability::Soak(options).Run();
}
