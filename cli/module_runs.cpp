/*
 * Runs one command on several modules of the inventory by starting the tool's own program once per
 * module. RunOnModules picks the modules, builds a ModuleRun with the child's arguments for each,
 * and hands them to RunAll, whose worker threads start the children and collect their output. Each
 * result is printed as its child ends; modules that were not reached follow, then a summary, and
 * the highest exit status is returned. A restore first goes through the same steps with --dry-run
 * and stops there if a plan fails. The relay scope has to span both passes, so that an interrupt
 * gets to the children.
 */
#include "module_runs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "exit_status.h"
#include "interrupt.h"
#include "json_writer.h"
#include "module_inventory.h"
#include "outcome.h"
#include "protocol.h"
#include "utf8.h"

namespace orlin::cli {

namespace {

namespace fs = std::filesystem;

// Turns the inventory's UTF-8 text into the string type of arguments and paths: converted on
// Windows, the same bytes elsewhere.
NativeString Native(const std::string& utf8) {
#ifdef _WIN32
  return FromUtf8(utf8);
#else
  return utf8;
#endif
}

// The two fields started and startError give three states: started, with result filled in; not
// started with an error text; and neither, which the printing and counting below read as not
// reached because of an interrupt. The module pointer leads into the loaded inventory, which must
// outlive the run.
struct ModuleRun {
  const ops::InventoryModule* module = nullptr;
  std::vector<NativeString> args;
  bool started = false;
  std::string startError;
  ChildResult result;
};

// The modules the invocation names, in the inventory's order; empty and an error line when a
// name or a site is not there.
std::vector<const ops::InventoryModule*> Choose(const Invocation& inv,
                                                const ops::Inventory& inventory,
                                                std::string& error) {
  const std::string file = PathUtf8(inventory.file);
  // One unknown name refuses the whole invocation, so a mistyped list does not run on part of its
  // modules.
  for (const std::string& name : inv.modules) {
    if (inventory.Find(name) == nullptr) {
      error =
          "no module '" + ValidUtf8(name) + "' in " + file + "; its modules: " + inventory.Names();
      return {};
    }
  }
  // The distinct sites in order of first appearance, for the check and for the error text. Modules
  // without a site add nothing, so an empty site name is reported as unknown.
  std::vector<std::string> sites;
  for (const ops::InventoryModule& m : inventory.modules)
    if (!m.site.empty() && std::find(sites.begin(), sites.end(), m.site) == sites.end())
      sites.push_back(m.site);
  for (const std::string& site : inv.sites) {
    if (std::find(sites.begin(), sites.end(), site) == sites.end()) {
      std::string known;
      for (const std::string& s : sites) known += (known.empty() ? "" : ", ") + s;
      error = "no module of site '" + ValidUtf8(site) + "' in " + file +
              "; its sites: " + (known.empty() ? "none" : known);
      return {};
    }
  }
  std::vector<const ops::InventoryModule*> chosen;
  // Going through the inventory rather than the given names takes a module once, even when it is
  // named twice or matches both by name and by site.
  for (const ops::InventoryModule& m : inventory.modules) {
    const bool named =
        std::find(inv.modules.begin(), inv.modules.end(), m.name) != inv.modules.end();
    const bool ofSite =
        !m.site.empty() && std::find(inv.sites.begin(), inv.sites.end(), m.site) != inv.sites.end();
    if (inv.allModules || named || ofSite) chosen.push_back(&m);
  }
  if (chosen.empty()) error = file + " has no modules";
  return chosen;
}

// The folder a module's child is given.
NativeString FolderFor(const Invocation& inv, const ops::InventoryModule& m, bool perModule) {
  // A backup gets a folder per module even when none exists yet, since children writing to one
  // shared folder would collide.
  if (inv.command == Command::kBackup || perModule)
    return (inv.folder / fs::path(Native(m.name))).native();
  return inv.folder.native();
}

// Restore and diff read per-module subfolders when DIR holds one for a chosen module.
bool PerModuleFolders(const Invocation& inv,
                      const std::vector<const ops::InventoryModule*>& chosen) {
  if (inv.command != Command::kRestore && inv.command != Command::kDiff) return false;
  // With the error_code overload a missing or unreadable folder counts as absent instead of
  // throwing. The first hit settles the question for all chosen modules, not just for the one that
  // has the folder.
  std::error_code ec;
  for (const ops::InventoryModule* m : chosen)
    if (fs::is_directory(inv.folder / fs::path(Native(m->name)), ec)) return true;
  return false;
}

// Puts the module's own port and baud rate in front of the command's arguments. A rate given on
// the command line wins over the inventory: with --baud 9600 a module listed at 115200 is run at
// 9600.
std::vector<NativeString> ChildArgs(const Invocation& inv, const ops::InventoryModule& m,
                                    bool perModule, bool planOnly) {
  std::vector<NativeString> args{Native("--port"), Native(m.port), Native("--baud"),
                                 Native(std::to_string(inv.baudGiven ? inv.baud : m.baud))};
  if (planOnly) args.push_back(Native("--dry-run"));
  // The arguments pass through unchanged except the one at index childFolderArg, which becomes
  // this module's folder; if no index matches, nothing is replaced.
  for (size_t i = 0; i < inv.childArgs.size(); ++i)
    args.push_back(inv.childFolderArg == i ? FolderFor(inv, m, perModule) : inv.childArgs[i]);
  return args;
}

// Runs every module's child, at most jobs at a time; done is called for each as it ends (on
// the thread that ran it, one at a time). Modules not started before an interrupt are left.
template <typename Done>
void RunAll(std::vector<ModuleRun>& runs, int jobs, const Done& done) {
  const fs::path self = OwnExecutable();
  // Hands each index to exactly one worker, so a worker can fill its runs[i] without a lock.
  std::atomic<size_t> next{0};
  std::mutex doneMutex;
  const auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      // With five runs and two jobs, an interrupt during runs 0 and 1 lets both finish; the
      // workers then take 2 and 3 and return, and runs 2 to 4 keep their initial state.
      if (i >= runs.size() || Interrupted()) return;
      ModuleRun& run = runs[i];
      ChildProcess child;
      if (self.empty()) {
        run.startError = "cannot find orlinctl's own program to start it for the module";
      } else if (child.Start(self, run.args, run.startError)) {
        run.started = true;
        run.result = child.Finish();
      }
      // Taken after the child has ended, so children run side by side while the output made by
      // done stays in one piece per module.
      std::lock_guard<std::mutex> lock(doneMutex);
      done(run);
    }
  };
  std::vector<std::thread> threads;
  const size_t count = std::min<size_t>(static_cast<size_t>(jobs), runs.size());
  for (size_t t = 0; t < count; ++t) threads.emplace_back(work);
  // After the joins the caller can read all runs without a lock.
  for (std::thread& t : threads) t.join();
}

// A module that was not reached counts as success, so it does not raise the worst status;
// RunOnModules adds the interrupt's status itself.
int ExitOf(const ModuleRun& run) {
  if (!run.started) return run.startError.empty() ? kExitSuccess : kExitHostFailure;
  return run.result.exitStatus;
}

bool Failed(const ModuleRun& run) {
  return !run.startError.empty() || (run.started && run.result.exitStatus != 0);
}

// The child's standard error, each line named after its module.
void PassOnErrors(Output& out, const ModuleRun& run) {
  std::string text = run.result.err;
  // Added as one more line in the tool's own form, so that the loop below names the module in it
  // too.
  if (!run.startError.empty()) text += "orlinctl: " + run.startError + "\n";
  size_t at = 0;
  const std::string& name = run.module->name;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line break runs to the end of the text; at then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = ValidUtf8(text.substr(at, end - at));
    const std::string tool = "orlinctl: ";
    // For door2, "orlinctl: time-out" becomes "orlinctl: door2: time-out", and a line without that
    // prefix becomes "door2: " and the line.
    out.Error(line.rfind(tool, 0) == 0 ? tool + name + ": " + line.substr(tool.size())
                                       : name + ": " + line);
    at = end + 1;
  }
}

std::string Header(const ModuleRun& run, const char* what = "") {
  return "== " + run.module->name + " (" + run.module->port + ")" + what + "\n";
}

void PrintBlock(Output& out, const ModuleRun& run, const char* what = "") {
  std::string block = Header(run, what);
  if (run.started) {
    block += ValidUtf8(run.result.out);
    // Lets the next header start on its own line. With no output from the child, the header's line
    // break is already the last character.
    if (!block.empty() && block.back() != '\n') block += '\n';
  } else if (run.startError.empty()) {
    block += "Not started: interrupted.\n";
  }
  out.Text(block);
  PassOnErrors(out, run);
}

// The child's JSON object with the module's name and port first; one of its own when the child
// gave none (it could not start, or ended without a result).
void PrintJsonLine(Output& out, const Invocation& inv, const ModuleRun& run) {
  // The object stays open here; either the child's members or the ones made below complete it.
  ops::JsonWriter head;
  head.BeginObject().Member("module", run.module->name).Member("port", run.module->port);
  std::string object = run.started ? run.result.out : std::string();
  while (!object.empty() && (object.back() == '\n' || object.back() == '\r')) object.pop_back();
  // A test of the shape, not a parse: text that starts with a brace and has no line break inside
  // counts as the child's object.
  if (object.size() >= 2 && object.front() == '{' && object.find('\n') == std::string::npos) {
    // Without its opening brace the child's {"code":0} becomes "code":0} and follows the module
    // and port after a comma; an empty object leaves just the closing brace, which takes no comma.
    const std::string rest = object.substr(1);
    out.Text(head.Text() + (rest == "}" ? "" : ",") + rest + "\n");
  } else {
    const bool interrupted = !run.started && run.startError.empty();
    const int code = interrupted ? SDK_ERR_TIMEOUT : SDK_ERR_IO;
    std::string text = !run.startError.empty() ? run.startError
                       : interrupted           ? "Not started: interrupted."
                                               : "orlinctl for the module ended with exit status " +
                                           std::to_string(run.result.exitStatus) + " and no result";
    head.Member("command", CommandName(inv.command)).Member("code", code).Member("text", text);
    if (interrupted) head.Member("interrupted", true);
    head.EndObject();
    out.Text(head.Text() + "\n");
  }
  PassOnErrors(out, run);
}

// "== 4 modules: 3 succeeded, 1 did not: door2 (exit status 2)"; a diff counts the modules
// that differ from their backup apart from those that failed.
std::string Summary(const Invocation& inv, const std::vector<ModuleRun>& runs) {
  const bool diff = inv.command == Command::kDiff;
  std::string failed, differ;
  size_t failures = 0, differences = 0, notStarted = 0;
  for (const ModuleRun& run : runs) {
    // Tested first because ExitOf gives 0 for such a run, which would otherwise be counted among
    // the good ones.
    if (!run.started && run.startError.empty()) {
      ++notStarted;
    } else if (diff && ExitOf(run) == kExitDiffers) {
      // Reached for diff alone, where status 1 is counted as a difference; for other commands the
      // same number goes on to Failed.
      ++differences;
      differ += (differ.empty() ? "" : ", ") + run.module->name;
    } else if (Failed(run)) {
      ++failures;
      failed += (failed.empty() ? "" : ", ") + run.module->name + " (exit status " +
                std::to_string(ExitOf(run)) + ")";
    }
  }
  const size_t n = runs.size();
  // Each run raises at most one counter, so this cannot go below zero: 4 runs with 1 failure and 1
  // not started leave 2.
  const size_t good = n - failures - differences - notStarted;
  std::string line = "== " + std::to_string(n) + (n == 1 ? " module: " : " modules: ") +
                     std::to_string(good) + (diff ? " alike" : " succeeded");
  if (differences != 0)
    line += ", " + std::to_string(differences) + (differences == 1 ? " differs: " : " differ: ") +
            differ;
  if (failures != 0) line += ", " + std::to_string(failures) + " did not: " + failed;
  if (notStarted != 0) line += ", " + std::to_string(notStarted) + " not started";
  return line + "\n";
}

// The larger number counts as worse: statuses 0, 2 and 1 give 2.
int Worst(const std::vector<ModuleRun>& runs) {
  int worst = kExitSuccess;
  for (const ModuleRun& run : runs) worst = std::max(worst, ExitOf(run));
  return worst;
}

// The relay is set before the handler goes in and cleared after it is taken out, so a signal
// handled in between finds it. Construct it before the first child starts.
struct RelayScope {
  RelayScope() {
    ResetChildInterrupts();
    SetInterruptRelay(&InterruptChildren);
    InstallInterruptHandler();
  }
  ~RelayScope() {
    RemoveInterruptHandler();
    SetInterruptRelay(nullptr);
  }
};

}  // namespace

int RunOnModules(const Invocation& inv, Output& out) {
  const fs::path file = inv.inventory.empty() ? ops::DefaultInventoryPath() : inv.inventory;
  if (file.empty()) {
    out.Error(
        "orlinctl: no inventory: neither XDG_CONFIG_HOME nor HOME is set; name one with "
        "--inventory FILE");
    return kExitUsage;
  }
  const ops::InventoryLoad load = ops::LoadInventory(file);
  if (!load.inventory) {
    out.Error("orlinctl: " + load.error);
    if (load.missing)
      out.Error(
          "orlinctl: write the inventory there, one [NAME] table with port = \"...\" per "
          "module, or name one with --inventory FILE");
    return kExitUsage;
  }
  std::string error;
  const std::vector<const ops::InventoryModule*> chosen = Choose(inv, *load.inventory, error);
  if (chosen.empty()) {
    out.Error("orlinctl: " + error);
    return kExitUsage;
  }
  const bool perModule = PerModuleFolders(inv, chosen);
  // Without a given number, all chosen modules run at once, up to kMostChildren.
  const int jobs =
      inv.jobs != 0 ? inv.jobs : std::min<int>(kMostChildren, static_cast<int>(chosen.size()));

  // Each pass gets fresh runs, so results of the plan cannot show up as results of the real run.
  const auto makeRuns = [&](bool planOnly) {
    std::vector<ModuleRun> runs(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
      runs[i].module = chosen[i];
      runs[i].args = ChildArgs(inv, *chosen[i], perModule, planOnly);
    }
    return runs;
  };

  // Made after the checks that return early, and kept until the function returns; an interrupt
  // between the two passes stays noted and keeps the second from starting children.
  RelayScope relay;
  // A restore shows what it would send to every module before it sends anything.
  if (inv.command == Command::kRestore && !inv.dryRun) {
    std::vector<ModuleRun> plans = makeRuns(true);
    // Prints nothing while running, so the plans come out below in the inventory's order rather
    // than in the order of finishing.
    RunAll(plans, jobs, [](const ModuleRun&) {});
    const int worst = Worst(plans);
    // Successful plans stay silent under --json, which keeps the output at one object per module.
    if (!inv.json || worst != kExitSuccess) {
      for (const ModuleRun& plan : plans) {
        if (inv.json)
          PrintJsonLine(out, inv, plan);
        else
          PrintBlock(out, plan, ": plan");
      }
    }
    if (Interrupted()) return std::max(worst, InterruptExitStatus());
    if (worst != kExitSuccess) {
      if (!inv.json) out.Text("== The plan failed for a module: nothing was sent to any module.\n");
      return worst;
    }
  }

  std::vector<ModuleRun> runs = makeRuns(false);
  RunAll(runs, jobs, [&](const ModuleRun& run) {
    if (inv.json)
      PrintJsonLine(out, inv, run);
    else
      PrintBlock(out, run);
  });
  // RunAll does not call done for runs that an interrupt left out, so they are printed here.
  for (const ModuleRun& run : runs) {
    if (run.started || !run.startError.empty()) continue;
    if (inv.json)
      PrintJsonLine(out, inv, run);
    else
      PrintBlock(out, run);
  }
  if (!inv.json) out.Text(Summary(inv, runs));
  const int worst = Worst(runs);
  // An interrupt by SIGINT gives at least 130, over a child's 1 or 2; a higher status from a child
  // stays.
  return Interrupted() ? std::max(worst, InterruptExitStatus()) : worst;
}

}  // namespace orlin::cli
