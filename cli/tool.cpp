#include "tool.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exit_status.h"
#include "frame_trace.h"
#include "help_text.h"
#include "interrupt.h"
#include "json_writer.h"
#include "utf8.h"
#include "module_diff.h"
#include "module_runs.h"
#include "operations.h"
#include "port_listing.h"
#include "protocol.h"
#include "serial_link_hooks.h"
#include "serial_port.h"
#include "shown_text.h"

namespace orlin::cli {

using ops::JsonWriter;

namespace {

// The last line of a command that an interrupt cancelled, in place of its time-out.
constexpr const char* kCancelledText = "Cancelled.";

// The operation's log lines: printed as they come, or kept for the JSON object. Kept only for
// JSON, and then at most the newest kMostKeptLines (a module that floods notes cannot fill the
// memory); the number dropped before them is counted.
class ToolSink : public ops::LogSink {
 public:
  static constexpr size_t kMostKeptLines = 10000;

  ToolSink(Output& out, bool keepForJson) : out_(out), keep_(keepForJson) {}

  void Line(const std::wstring& text) override {
    std::string utf8 = ToUtf8(text);
    if (!keep_) return out_.Line(utf8);
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.size() == kMostKeptLines) {
      lines_.pop_front();
      ++dropped_;
    }
    lines_.push_back(std::move(utf8));
  }

  // On standard error, never among the result lines, and in the JSON object's "hints".
  void HintLine(const std::wstring& text) override {
    std::string utf8 = ToUtf8(text);
    out_.Error("orlinctl: " + utf8);
    std::lock_guard<std::mutex> lock(mutex_);
    hints_.push_back(std::move(utf8));
  }

  // The time-out an interrupt made is not shown: the command ends with kCancelledText instead.
  void OutcomeLine(const std::wstring& text, int, bool cancelled) override {
    if (!cancelled) Line(text);
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {lines_.begin(), lines_.end()};
  }
  size_t Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }
  std::vector<std::string> Hints() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hints_;
  }

 private:
  Output& out_;
  bool keep_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  size_t dropped_ = 0;
  std::vector<std::string> hints_;  // a few per open at most
};

// What a command leaves for the JSON object besides its code and lines.
struct CommandReport {
  int code = 0;
  std::function<void(JsonWriter&)> fields;
  // The fields mean something only on success, but a file result names its file also when
  // the transfer failed.
  bool fieldsOnFailure = false;
  // Printed on standard output in place of the lines when the command succeeds (list --csv).
  std::optional<std::string> document = std::nullopt;
  bool differs = false;  // diff: succeeded, and found differences
};

// The tracing hooks reach the trace through these; set only while a traced command runs.
FrameTrace* gTrace = nullptr;

int TracingWrite(const uint8_t* data, int count, int timeoutMs) {
  const int result = SerialWrite(data, count, timeoutMs);
  gTrace->Sent(data, count, result);
  return result;
}

int TracingRead(uint8_t* buffer, int maximum, int timeoutMs) {
  const int result = SerialRead(buffer, maximum, timeoutMs);
  if (result > 0) gTrace->Received(buffer, static_cast<size_t>(result));
  return result;
}

const char* RestoreStatusName(ops::RestoreStatus status) {
  switch (status) {
    case ops::RestoreStatus::kRestored:
      return "restored";
    case ops::RestoreStatus::kSkipped:
      return "skipped";
    case ops::RestoreStatus::kFailed:
      return "failed";
    case ops::RestoreStatus::kWouldSend:
      return "would-send";
  }
  return "failed";
}

void FileFields(JsonWriter& json, const ops::FileResult& r) {
  if (!r.path.empty()) json.Member("path", PathUtf8(r.path));
  if (r.Ok()) json.Member("size", r.size);
}

CommandReport Dispatch(const Invocation& inv, ops::LogSink& sink, const ops::Progress& progress) {
  switch (inv.command) {
    case Command::kStatus: {
      const ops::StatusResult r = ops::GetStatus(sink);
      return {r.code, [r](JsonWriter& j) {
                j.Member("status", r.status).Member("statusName", ToUtf8(r.statusName));
              }};
    }
    case Command::kReset:
      return {ops::Reset(sink).code, {}};
    case Command::kDupFlag: {
      const ops::DupFlagResult r =
          inv.dupAllow ? ops::SetDupFlag(*inv.dupAllow, sink) : ops::GetDupFlag(sink);
      return {r.code, [r](JsonWriter& j) {
                j.Member("flag", r.flag);
                // A value other than 0 and 1 has no meaning the console knows.
                if (r.flag <= 1) j.Member("allow", r.flag == 1);
              }};
    }
    case Command::kList: {
      if (inv.csv) {
        const ops::RosterResult r = ops::ReadRoster(sink, progress);
        return {r.code, {}, false, ops::RosterCsv(r.users)};
      }
      const ops::UserListResult r = ops::ListAll(sink);
      return {r.code, [r](JsonWriter& j) {
                j.Member("count", r.count).Key("userIds").BeginArray();
                for (const uint16_t id : r.userIds) j.Number(id);
                j.EndArray();
              }};
    }
    case Command::kInfo: {
      const ops::UserInfoResult r = ops::GetInfo(inv.userId, sink);
      return {r.code, [r](JsonWriter& j) {
                // The log line shows the name escaped for a terminal; a script wants the
                // name itself, decoded in the locale's encoding as enrollment sent it.
                j.Member("userId", r.userId)
                    .Member("name", ToUtf8(ops::FromLocaleBytes(r.nameBytes)))
                    .Member("admin", r.admin);
              }};
    }
    case Command::kDelete: {
      const uint16_t id = inv.userId;
      return {ops::DeleteUser(id, sink).code, [id](JsonWriter& j) { j.Member("userId", id); }};
    }
    case Command::kDeleteAll:
      return {ops::DeleteAll(sink).code, {}};
    case Command::kEnroll: {
      const ops::EnrollInput input{inv.name, inv.admin, inv.timeoutSeconds};
      const ops::EnrollResult r = ops::Enroll(
          inv.five ? ops::EnrollMode::kFiveDirections : ops::EnrollMode::kSingle, input, sink);
      return {r.code, [r](JsonWriter& j) {
                j.Member("userId", r.userId).Member("faceDirMask", r.faceDirMask);
              }};
    }
    case Command::kVerify: {
      const ops::VerifyResult r = ops::Verify(sink);
      return {r.code, [r](JsonWriter& j) {
                j.Member("userId", r.userId)
                    .Member("admin", r.admin)
                    .Member("name", ToUtf8(r.name))
                    .Member("unlock", r.unlock);
              }};
    }
    case Command::kSnapshot: {
      ops::FixedPrompt prompt(true, inv.file);
      const ops::FileResult r = ops::SnapUpload(prompt, sink, progress);
      return {r.code, [r](JsonWriter& j) { FileFields(j, r); }, true};
    }
    case Command::kTemplateGet:
    case Command::kTemplatePut: {
      ops::FixedPrompt prompt(true, inv.file);
      const ops::FileResult r = inv.command == Command::kTemplateGet
                                    ? ops::TemplateUpload(inv.userId, prompt, sink, progress)
                                    : ops::TemplateDownload(inv.userId, prompt, sink, progress);
      const uint16_t id = inv.userId;
      return {r.code,
              [r, id](JsonWriter& j) {
                j.Member("userId", id);
                FileFields(j, r);
              },
              true};
    }
    case Command::kBackup: {
      const ops::BackupResult r =
          ops::Backup({inv.folder, ToUtf8(inv.port)}, sink, ops::AllUsersBytes(progress));
      return {
          r.code, [r](JsonWriter& j) {
            j.Member("manifest", PathUtf8(r.manifestPath)).Member("count", r.manifest.users.size());
            j.Key("users").BeginArray();
            for (const ops::BackupEntry& u : r.manifest.users)
              j.BeginObject()
                  .Member("id", u.id)
                  .Member("file", u.file)
                  .Member("sha256", u.sha256)
                  .EndObject();
            j.EndArray();
          }};
    }
    case Command::kRestore: {
      ops::RestoreSettings settings;
      settings.folder = inv.folder;
      settings.only = inv.onlyIds;
      settings.dryRun = inv.dryRun;
      settings.replace = inv.replace;
      const ops::RestoreResult r = ops::Restore(settings, sink, ops::AllUsersBytes(progress));
      return {r.code,
              [r](JsonWriter& j) {
                j.Member("restored", r.restored)
                    .Member("skipped", r.skipped)
                    .Member("failed", r.failed);
                j.Member("recordsLost", r.recordsLost).Key("users").BeginArray();
                for (const ops::RestoredUser& u : r.users) {
                  j.BeginObject()
                      .Member("id", u.entry.id)
                      .Member("status", RestoreStatusName(u.status));
                  if (u.status == ops::RestoreStatus::kFailed)
                    j.Member("code", u.code).Member("text", ToUtf8(ops::OutcomeText(u.code)));
                  if (u.status == ops::RestoreStatus::kRestored)
                    j.Member("recordKept", u.recordKept);
                  j.EndObject();
                }
                j.EndArray();
              },
              true};
    }
    case Command::kDiff: {
      const ops::DiffResult r = ops::DiffWithBackup(inv.folder, sink, ops::AllUsersBytes(progress));
      return {r.code,
              [r](JsonWriter& j) {
                const auto ids = [&j](const char* key, const std::vector<uint16_t>& list) {
                  j.Key(key).BeginArray();
                  for (const uint16_t id : list) j.Number(id);
                  j.EndArray();
                };
                j.Member("differs", r.Differs()).Member("same", r.same);
                ids("missing", r.missing);
                ids("extra", r.extra);
                ids("templates", r.templates);
                j.Key("names").BeginArray();
                for (const ops::RecordDifference& d : r.names)
                  j.BeginObject()
                      .Member("id", d.id)
                      .Member("moduleName", ToUtf8(ops::FromLocaleBytes(d.moduleNameBytes)))
                      .Member("moduleAdmin", d.moduleAdmin)
                      .Member("backupName", ToUtf8(ops::FromLocaleBytes(d.backupNameBytes)))
                      .Member("backupAdmin", d.backupAdmin)
                      .EndObject();
                j.EndArray();
              },
              false, std::nullopt, r.Ok() && r.Differs()};
    }
    case Command::kHelp:
    case Command::kVersion:
    case Command::kPorts:
      break;
  }
  return {SDK_ERR_UNKNOWN, {}};
}

void PrintJson(Output& out, const Invocation& inv, int code, const std::string& text,
               const std::function<void(JsonWriter&)>& fields, bool fieldsOnFailure,
               const std::vector<std::string>& lines, size_t linesDropped,
               const std::vector<std::string>& hints, bool interrupted, bool cancelled = false) {
  JsonWriter json;
  json.BeginObject()
      .Member("command", CommandName(inv.command))
      .Member("code", code)
      .Member("text", text);
  if (fields && (code == 0 || fieldsOnFailure)) fields(json);
  if (interrupted) json.Member("interrupted", true);
  if (cancelled) json.Member("cancelled", true);
  if (linesDropped != 0) json.Member("linesDropped", static_cast<uint64_t>(linesDropped));
  json.Key("lines").BeginArray();
  for (const std::string& line : lines) json.String(line);
  json.EndArray();
  json.Key("hints").BeginArray();
  for (const std::string& hint : hints) json.String(hint);
  json.EndArray().EndObject();
  out.Text(json.Text() + "\n");
}

int RunPorts(const Invocation& inv, Output& out) {
  const std::vector<serial::PortInfo> ports = serial::ListPorts();
  if (inv.json) {
    JsonWriter json;
    json.BeginObject()
        .Member("command", CommandName(inv.command))
        .Member("code", 0)
        .Member("text", "OK");
    json.Key("ports").BeginArray();
    for (const serial::PortInfo& port : ports) {
      json.BeginObject().Member("name", port.path).Member("description", port.description);
      if (!port.byId.empty()) json.Member("byId", port.byId);
      if (port.usb) {
        json.Key("usb").BeginObject();
        json.Member("vendorId", port.vendorId).Member("productId", port.productId);
        if (!port.vendor.empty()) json.Member("vendor", port.vendor);
        if (!port.product.empty()) json.Member("product", port.product);
        if (!port.serialNumber.empty()) json.Member("serialNumber", port.serialNumber);
        json.EndObject();
      }
      json.EndObject();
    }
    json.EndArray().EndObject();
    out.Text(json.Text() + "\n");
    return kExitSuccess;
  }
  for (const serial::PortInfo& port : ports)
    out.Line(EscapeControlsUtf8(port.path) + "\t" + EscapeControlsUtf8(port.description) +
             (port.byId.empty() ? "" : "\t" + EscapeControlsUtf8(port.byId)));
  if (ports.empty()) out.Error("orlinctl: no serial ports found");
  return kExitSuccess;
}

// A command that was interrupted may have left the module busy (an enrollment keeps going
// after the host stops waiting); RESET brings it back, as the operator would press it.
void ResetAfterInterrupt(Output& out, bool outputClosed) {
  out.Error(outputClosed ? "orlinctl: standard output was closed; resetting the module"
                         : "orlinctl: interrupted; resetting the module");
  ops::LineCollector quiet;
  const ops::Outcome reset = ops::ResetAfterCancel(quiet);
  if (!reset.Ok()) out.Error("orlinctl: reset failed: " + ToUtf8(ops::OutcomeText(reset.code)));
}

// A restore's dry run only reads the backup folder: no port is needed or opened.
int RunOffline(const Invocation& inv, Output& out) {
  ToolSink sink(out, inv.json);
  const CommandReport report = Dispatch(inv, sink, {});
  if (inv.json)
    PrintJson(out, inv, report.code, ToUtf8(ops::OutcomeText(report.code)), report.fields,
              report.fieldsOnFailure, sink.Lines(), sink.Dropped(), sink.Hints(), false);
  return ExitStatusFor(report.code);
}

int RunModuleCommand(const Invocation& inv, Output& out) {
  if (inv.command == Command::kRestore && inv.dryRun) return RunOffline(inv, out);
  // A document on standard output keeps the lines back: printed only if it cannot be given.
  ToolSink sink(out, inv.json || inv.csv);
  if (!SerialOpen(inv.port, inv.baud)) {
    const SerialOpenError failure = SerialLastFailure();
    const std::string cause =
        failure.cause.empty() ? "cannot open " + ToUtf8(EscapeControls(inv.port)) : failure.cause;
    const std::string line = "Open failed.";
    if (inv.json) {
      PrintJson(
          out, inv, SDK_ERR_IO, line,
          [&failure, &cause](JsonWriter& j) {
            j.Member("error", cause);
            if (!failure.remedy.empty()) j.Member("remedy", failure.remedy);
          },
          true, {line}, 0, {}, false);
    } else {
      out.Line(line);
    }
    out.Error("orlinctl: " + cause);
    if (!failure.remedy.empty()) out.Error("orlinctl: " + failure.remedy);
    return kExitHostFailure;
  }

  FrameTrace trace([&out](const std::string& line) { out.Error(line); });
  if (inv.trace) gTrace = &trace;
  // Traced, waiting input is read to be dropped, so that the trace shows the bytes dropped.
  OpenLink(inv.trace ? LinkHooks{&TracingWrite, &TracingRead, &ops::LogNote}
                     : SerialLinkHooks(&ops::LogNote));
  ops::LinkOpened(inv.port, inv.baud, &SerialLineLost);
  if (inv.trace) {
    if (const std::string note = SerialOpenNote(); !note.empty()) out.Error("orlinctl: " + note);
  }

  InstallInterruptHandler();
  const ops::Progress progress = [&out](uint64_t done, uint64_t total) {
    out.Progress(done, total);
  };
  const CommandReport report = Dispatch(inv, sink, progress);
  out.EndProgress();
  // A signal after the command had ended changes nothing; lines lost to a closed output do.
  const bool outputClosed = out.OutputClosed();
  const bool interrupted = Interrupted() && (report.code != 0 || outputClosed);
  WithdrawInterruptCancel();
  if (interrupted && report.code != 0)
    ResetAfterInterrupt(out, outputClosed && InterruptSignal() == kClosedOutputSignal);
  RemoveInterruptHandler();

  trace.Flush();
  ops::LinkClosed();
  SerialClose();
  CloseLink();
  gTrace = nullptr;

  // A command the interrupt broke off says so, and only that, where it would give its outcome.
  const bool cancelled = interrupted && report.code != 0;
  if (cancelled) sink.Line(FromUtf8(kCancelledText));
  if (inv.json)
    PrintJson(out, inv, report.code,
              cancelled ? std::string(kCancelledText) : ToUtf8(ops::OutcomeText(report.code)),
              report.fields, report.fieldsOnFailure, sink.Lines(), sink.Dropped(), sink.Hints(),
              interrupted, cancelled);
  if (inv.csv) {
    if (report.code == 0 && report.document) {
      out.Text(*report.document);
    } else {
      for (const std::string& line : sink.Lines()) out.Error(line);
    }
  }
  if (interrupted) return InterruptExitStatus();
  if (report.differs) return kExitDiffers;
  return ExitStatusFor(report.code);
}

}  // namespace

int RunInvocation(const Invocation& inv, Output& out) {
  switch (inv.command) {
    case Command::kHelp:
      out.Text(HelpText(inv.helpTopic));
      return kExitSuccess;
    case Command::kVersion:
      out.Text(VersionText());
      return kExitSuccess;
    case Command::kPorts:
      return RunPorts(inv, out);
    default:
      if (inv.OnModules()) return RunOnModules(inv, out);
      return RunModuleCommand(inv, out);
  }
}

int RunTool(const std::vector<NativeString>& args,
            const std::optional<NativeString>& environmentPort, Output& out) {
  const ParseResult parsed = ParseCommandLine(args, environmentPort);
  if (parsed.error) {
    out.Error(UsageLine(*parsed.error));
    return kExitUsage;
  }
  return RunInvocation(*parsed.invocation, out);
}

}  // namespace orlin::cli
