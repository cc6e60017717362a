// orlinctl on named modules end to end: an inventory of several simulated modules, each on a
// pseudo-terminal of its own, and the tool as a child process that starts one child per module.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup.h"
#include "codes.h"
#include "json_reader.h"
#include "pty_simulator.h"
#include "tool_process.h"

namespace orlin::cli::test {
using namespace orlin::test;
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Runs the command-line tool against four simulated modules and checks both ends of each run. The
// fixture starts the simulators and writes an inventory file that maps door1 to door4 to their
// ports. A test then starts the tool with that inventory and compares its output lines, JSON and
// exit status with what the simulators saw. The simulators live as long as the test, so users,
// templates, faults and recorded frames carry over from one run to the next. A test that expects
// silence from the tool therefore clears the recorded frames first. Some expected texts spell out
// the count 4, or 5 with one entry added, so changing this constant means changing them too.
constexpr size_t kModules = 4;
// Tests address users 1, 2, 4 and 5 by number, so at least five are needed, and one expected line
// spells out "8 users".
constexpr size_t kUsers = 8;

// The bytes pass into the string unchanged, so two manifests compare equal only if the files are
// identical byte for byte.
std::string ReadText(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("orlinctl-modules-");
    std::string inventory;
    for (size_t i = 0; i < kModules; ++i) {
      sim::SimOptions options;
      options.users = kUsers;
      auto simulator = std::make_unique<sim::PtySimulator>(options);
      std::string error;
      // A failed assertion leaves SetUp at once and gtest skips the test body, but TearDown still
      // runs. It then stops just the simulators already added to the list.
      ASSERT_TRUE(simulator->Start(&error)) << error;
      // Names count from 1 and indexes from 0: index 1 is door2.
      const std::string name = "door" + std::to_string(i + 1);
      // Each module takes exactly four lines: header, port, site and a blank one. The
      // bad-inventory test computes its line number from this. Even indexes go to the lobby
      // (door1, door3), odd ones to the garage (door2, door4).
      inventory += "[" + name + "]\nport = \"" + simulator->PortPath() + "\"\nsite = \"" +
                   (i % 2 == 0 ? "lobby" : "garage") + "\"\n\n";
      names_.push_back(name);
      simulators_.push_back(std::move(simulator));
    }
    inventory_ = dir_ / "modules.toml";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a child process reads it.
    std::ofstream(inventory_) << inventory;
  }

  void TearDown() override {
    for (auto& s : simulators_) s->Stop();
    fs::remove_all(dir_);
  }

  // Takes the zero-based index, not the number in the name: Module(1) is door2.
  sim::ModuleSimulator& Module(size_t i) { return simulators_[i]->Module(); }
  const std::string& Port(size_t i) const { return simulators_[i]->PortPath(); }

  // Puts the inventory option ahead of the command's own arguments. Tests that need another
  // inventory, or none, call RunTool directly instead.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--inventory", inventory_.string()});
    return args;
  }
  // Returns when the tool has ended. A test that must act while the tool runs starts a ToolProcess
  // with Args itself.
  ToolResult Run(std::vector<std::string> args) {
    return RunTool(Args(std::move(args)), ToolEnvironment());
  }

  // Each line of standard output as a JSON object, by its module.
  static std::map<std::string, ops::JsonValue> ByModule(const ToolResult& r) {
    std::map<std::string, ops::JsonValue> objects;
    for (const std::string& line : r.OutLines()) {
      std::optional<ops::JsonValue> json = ops::ParseJson(line);
      EXPECT_TRUE(json.has_value()) << line;
      // A line that does not parse has already failed the test; skipping it lets the remaining
      // lines still be checked.
      if (!json) continue;
      // The name is copied out before the object is moved into the map below.
      const std::string module = (*json)["module"].string;
      EXPECT_EQ(objects.count(module), 0u) << "a second line for " << module;
      // On a duplicate name emplace keeps the first object; the check above has already recorded
      // the failure.
      objects.emplace(module, std::move(*json));
    }
    return objects;
  }

  // The module's frames' command bytes since the last clear.
  std::vector<uint8_t> FrameIds(size_t i) {
    std::vector<uint8_t> ids;
    // The order of arrival is kept, so the last element is the latest command the module received.
    for (const sim::HostFrame& f : Module(i).ReceivedFrames()) ids.push_back(f.id);
    return ids;
  }

  fs::path dir_;
  // Tests append entries to this file to add an unreachable module or a faulty key.
  fs::path inventory_;
  // Runs parallel to simulators_: the same index gives a module's name and its simulator. Modules
  // that a test appends to the inventory are not in it.
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<sim::PtySimulator>> simulators_;
};

TEST_F(ModulesTest, AllStatusInJsonGivesOneLinePerModule) {
  const ToolResult r = Run({"--all", "status", "--json"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  ASSERT_EQ(r.OutLines().size(), kModules) << r.out;
  const auto objects = ByModule(r);
  for (size_t i = 0; i < kModules; ++i) {
    // Must stop the test on failure, because at() below throws for a name that is not there.
    ASSERT_EQ(objects.count(names_[i]), 1u) << r.out;
    const ops::JsonValue& o = objects.at(names_[i]);
    EXPECT_EQ(o["port"].string, Port(i));
    EXPECT_EQ(o["command"].string, "status");
    EXPECT_EQ(o["code"].Int(), 0);
    EXPECT_EQ(o["statusName"].string, "Standby");
    // Exactly one frame: a status run sends the module nothing besides the status request.
    EXPECT_EQ(FrameIds(i), std::vector<uint8_t>{CMD_GET_STATUS});
  }
  EXPECT_TRUE(r.err.empty()) << r.err;

  // A site, and names given one by one or in a list; text gives a block per module.
  const ToolResult site = Run({"--site", "garage", "list"});
  EXPECT_EQ(site.exitStatus, 0) << site.err;
  const Lines lines = site.OutLines();
  // Indexes 1 and 3 are door2 and door4, the two garage modules.
  for (const size_t i : {size_t{1}, size_t{3}}) {
    const auto header =
        std::find(lines.begin(), lines.end(), "== " + names_[i] + " (" + Port(i) + ")");
    ASSERT_NE(header, lines.end()) << site.out;
    // More than two lines from the header to the end means that header[1] and header[2] exist.
    ASSERT_GT(lines.end() - header, 2);
    EXPECT_EQ(header[1], "OK");
    EXPECT_EQ(header[2], "Total users=" + std::to_string(kUsers));
  }
  EXPECT_EQ(lines.back(), "== 2 modules: 2 succeeded");
  // door1 is in the lobby, so its name must not appear anywhere in the output.
  EXPECT_EQ(site.out.find("door1"), std::string::npos);
  // door3 is named twice, once in a list and once alone, yet must run once: ByModule reports a
  // second line for the same module.
  const ToolResult named = Run({"-m", "door3,door1", "-m", "door3", "status", "--json", "-j", "1"});
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  const auto two = ByModule(named);
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(two.count("door1") + two.count("door3"), 2u);
}

TEST_F(ModulesTest, AModuleThatDoesNotOpenIsReportedAndTheOthersSucceed) {
  // The new entry has no site, which the inventory accepts; it is still part of --all.
  std::ofstream(inventory_, std::ios::app)
      << "[gone]\nport = \"" << (dir_ / "no-such-port").string() << "\"\n";
  const ToolResult r = Run({"--all", "status", "--json"});
  // One failing module decides the exit status even though the other four succeed.
  EXPECT_EQ(r.exitStatus, 2) << r.out << r.err;
  const auto objects = ByModule(r);
  // The module that cannot be opened gets its own JSON object too, hence one more than the
  // simulators.
  ASSERT_EQ(objects.size(), kModules + 1) << r.out;
  for (const std::string& name : names_) EXPECT_EQ(objects.at(name)["code"].Int(), 0) << name;
  const ops::JsonValue& gone = objects.at("gone");
  EXPECT_EQ(gone["code"].Int(), SDK_ERR_IO);
  EXPECT_EQ(gone["text"].string, "Open failed.");
  EXPECT_NE(gone["error"].string.find("no-such-port"), std::string::npos);
  EXPECT_NE(r.err.find("orlinctl: gone: cannot open"), std::string::npos) << r.err;

  const ToolResult text = Run({"--all", "status"});
  EXPECT_EQ(text.exitStatus, 2);
  EXPECT_EQ(text.OutLines().back(), "== 5 modules: 4 succeeded, 1 did not: gone (exit status 2)");

  // A name the inventory lacks is a usage error that lists the names there are.
  const ToolResult unknown = Run({"-m", "door1,door9", "status"});
  EXPECT_EQ(unknown.exitStatus, 64);
  EXPECT_EQ(unknown.ErrLines(), (Lines{"orlinctl: no module 'door9' in " + inventory_.string() +
                                       "; its modules: door1, door2, door3, door4, gone"}));
  // door1 is a valid name in the failed request, so a count still at 2 shows that all names are
  // checked before anything is sent.
  EXPECT_TRUE(FrameIds(0).size() == 2u) << "only the two status runs reached door1";
  // The sites come in the order of the inventory, each once; the entry without a site adds nothing
  // to the list.
  const ToolResult noSite = Run({"--site", "roof", "status"});
  EXPECT_EQ(noSite.exitStatus, 64);
  EXPECT_NE(noSite.err.find("its sites: lobby, garage"), std::string::npos) << noSite.err;
}

TEST_F(ModulesTest, ABadInventoryNamesItsLine) {
  std::ofstream(inventory_, std::ios::app) << "[door9]\nport = \"/dev/null\"\nbuad = 9600\n";
  const ToolResult r = Run({"--all", "status"});
  EXPECT_EQ(r.exitStatus, 64);
  EXPECT_TRUE(r.out.empty()) << r.out;
  const size_t line = 4 * kModules + 3;
  EXPECT_EQ(r.ErrLines(),
            (Lines{"orlinctl: " + inventory_.string() + ":" + std::to_string(line) +
                   ": unknown key 'buad' in 'door9' (a module has port, baud and site)"}));
  // The fault is in door9's entry alone, but it must keep the command from every module.
  for (size_t i = 0; i < kModules; ++i) EXPECT_TRUE(FrameIds(i).empty()) << "nothing was sent";

  const ToolResult missing =
      RunTool({"--inventory", (dir_ / "none.toml").string(), "--all", "list"}, ToolEnvironment());
  EXPECT_EQ(missing.exitStatus, 64);
  EXPECT_NE(missing.err.find("none.toml: does not exist"), std::string::npos) << missing.err;
  // Without --inventory the file is looked for in the configuration folder.
  const ToolResult fallback =
      RunTool({"--all", "list"}, ToolEnvironment({"XDG_CONFIG_HOME=" + dir_.string()}));
  // The test folder stands in for the configuration folder and has no "orlin" subfolder, so the
  // error message reveals the path that was tried.
  EXPECT_NE(fallback.err.find((dir_ / "orlin" / "modules.toml").string() + ": does not exist"),
            std::string::npos)
      << fallback.err;
}

TEST_F(ModulesTest, CtrlCDuringABackupOfAllLeavesEveryModuleIdleAndEveryEarlierBackupIntact) {
  const fs::path folder = dir_ / "nightly";
  const ToolResult first = Run({"--all", "backup", folder.string()});
  // The rest of the test compares against these backups, so it cannot go on without them.
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  std::vector<std::string> manifests;
  for (const std::string& name : names_) {
    // With several modules, each backup goes into a subfolder named after its module.
    manifests.push_back(ReadText(folder / name / ops::kManifestFileName));
    ASSERT_FALSE(manifests.back().empty()) << name;
  }
  // Another template for user 1 on every module: the next backups would differ.
  const std::vector<uint8_t> other = sim::MakeTemplate(1, "Someone else");
  WriteFile(dir_ / "other.bin", other);
  ASSERT_EQ(Run({"--all", "template", "put", "1", (dir_ / "other.bin").string()}).exitStatus, 0);
  for (size_t i = 0; i < kModules; ++i) {
    sim::FaultSwitches slow;
    // A template of 4128 bytes needs at least 11 such pieces, so with 40 ms between pieces one
    // user takes roughly 0.4 s.
    slow.splitPieceBytes = 400;
    slow.splitDelayMs = 40;  // six users left take seconds: the signal comes in time
    Module(i).SetFaults(slow);
    // The wait below and the reset count must see only the frames of the second backup.
    Module(i).ClearReceivedFrames();
  }
  ToolProcess process;
  ASSERT_TRUE(process.Start(Args({"--all", "backup", folder.string()}), ToolEnvironment()));
  // Every module is in the middle of its backup: status, list, a few users' info and chunks.
  for (size_t i = 0; i < kModules; ++i) ASSERT_TRUE(Module(i).WaitForFrames(2 + 3 * 2, 30000));
  // One signal goes to the tool; the loop below checks that it took effect on all four modules.
  process.Signal(SIGINT);
  const ToolResult r = process.Finish();
  // 128 plus SIGINT's number, 2.
  EXPECT_EQ(r.exitStatus, 130) << r.out << r.err;
  for (size_t i = 0; i < kModules; ++i) {
    SCOPED_TRACE(names_[i]);
    EXPECT_NE(r.err.find("orlinctl: " + names_[i] + ": interrupted; resetting the module"),
              std::string::npos)
        << r.err;
    const std::vector<uint8_t> ids = FrameIds(i);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), CMD_RESET) << "the module was reset last";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), CMD_RESET), 1) << "and once";
    EXPECT_FALSE(Module(i).Busy());
    // User 1's template was changed after the first backup, so a manifest written by the
    // interrupted run would show up as a difference here.
    EXPECT_EQ(ReadText(folder / names_[i] / ops::kManifestFileName), manifests[i]);
    std::string error;
    // An unchanged manifest is not enough: the folder must still pass as a complete backup.
    EXPECT_TRUE(ops::CheckBackup(folder / names_[i], error).has_value()) << error;
    // Without this the status run below would still get its replies in slow pieces.
    Module(i).SetFaults({});
  }
  const ToolResult status = Run({"--all", "status", "--json"});
  EXPECT_EQ(status.exitStatus, 0) << status.out << status.err;
  for (const auto& [name, o] : ByModule(status))
    EXPECT_EQ(o["statusName"].string, "Standby") << name;
}

TEST_F(ModulesTest, DiffFindsEachKindOfDifference) {
  const fs::path folder = dir_ / "reference";
  ASSERT_EQ(Run({"-m", "door1", "backup", folder.string()}).exitStatus, 0);
  // The backup's name of user 4 changes; its template stays: a different name alone.
  std::string error;
  std::optional<ops::BackupManifest> manifest =
      ops::ParseManifest(ReadText(folder / "door1" / ops::kManifestFileName), error);
  ASSERT_TRUE(manifest) << error;
  for (ops::BackupEntry& e : manifest->users)
    if (e.id == 4) e.nameBytes = "Ann";
  // The manifest is written back through the tool's own serializer, so the changed name is the
  // only intended difference.
  const std::string json = ops::ManifestJson(*manifest);
  WriteFile(folder / "door1" / ops::kManifestFileName,
            std::vector<uint8_t>(json.begin(), json.end()));
  // door2: user 5 gone, one more user, another template for user 2.
  const uint16_t extra = Module(1).AddUser("New", false);
  ASSERT_EQ(Run({"-m", "door2", "delete", "5"}).exitStatus, 0);
  WriteFile(dir_ / "other.bin", sim::MakeTemplate(2, "Other"));
  ASSERT_EQ(Run({"-m", "door2", "template", "put", "2", (dir_ / "other.bin").string()}).exitStatus,
            0);

  // Each module against the one backup in the folder.
  const fs::path reference = folder / "door1";
  const ToolResult r = Run({"-m", "door1,door2", "diff", reference.string(), "--json"});
  // Differences give exit status 1, while each object's code stays 0 because the comparison itself
  // succeeded.
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  const auto objects = ByModule(r);
  ASSERT_EQ(objects.size(), 2u) << r.out;
  const ops::JsonValue& same = objects.at("door1");
  EXPECT_EQ(same["code"].Int(), 0);
  EXPECT_TRUE(same["differs"].boolean);  // only the name of user 4
  EXPECT_EQ(same["same"].Int(), static_cast<long long>(kUsers - 1));
  ASSERT_EQ(same["names"].array.size(), 1u);
  EXPECT_EQ(same["names"].array[0]["id"].Int(), 4);
  EXPECT_EQ(same["names"].array[0]["moduleName"].string, "User 4");
  EXPECT_EQ(same["names"].array[0]["backupName"].string, "Ann");
  EXPECT_EQ(
      same["missing"].array.size() + same["extra"].array.size() + same["templates"].array.size(),
      0u);

  const ops::JsonValue& d = objects.at("door2");
  ASSERT_EQ(d["missing"].array.size(), 1u);
  EXPECT_EQ(d["missing"].array[0].Int(), 5);
  ASSERT_EQ(d["extra"].array.size(), 1u);
  EXPECT_EQ(d["extra"].array[0].Int(), extra);
  ASSERT_EQ(d["templates"].array.size(), 1u);
  EXPECT_EQ(d["templates"].array[0].Int(), 2);
  // door2 still calls user 4 "User 4", so the name edited in the reference backup differs here as
  // well.
  EXPECT_EQ(d["names"].array.size(), 1u);
  // Of the backup's 8 users, 2 (template), 4 (name) and 5 (missing) are not alike, which leaves 5.
  // The extra user is not in the backup and does not lower the count.
  EXPECT_EQ(d["same"].Int(), static_cast<long long>(kUsers - 3));

  const ToolResult text = Run({"-m", "door2", "diff", reference.string()});
  EXPECT_EQ(text.exitStatus, 1);
  // The differences are listed by user number, not grouped by kind; the extra user comes last
  // because its number is above the others.
  EXPECT_EQ(text.OutLines(),
            (Lines{"== door2 (" + Port(1) + ")", "User 2: different template.",
                   "User 4: different name: the module has \"User 4\" admin=0, the backup \"Ann\" "
                   "admin=0.",
                   "User 5: missing on the module.",
                   "User " + std::to_string(extra) + ": extra on the module.",
                   "The module and the backup differ: 1 missing, 1 extra, 1 different templates, 1 "
                   "different names; " +
                       std::to_string(kUsers - 3) + " alike.",
                   "== 1 module: 0 alike, 1 differs: door2"}));

  // A module alike its backup: exit 0; with --port as well as with a name.
  ASSERT_EQ(Run({"-m", "door3", "backup", folder.string()}).exitStatus, 0);
  const ToolResult alike =
      RunTool({"--port", Port(2), "diff", (folder / "door3").string()}, ToolEnvironment());
  EXPECT_EQ(alike.exitStatus, 0) << alike.out << alike.err;
  // With --port there is neither a module header nor a closing summary, just the result line.
  EXPECT_EQ(alike.OutLines(), (Lines{"The module has the backup's 8 users, alike."}));
  // A folder with per-module subfolders: each module against its own.
  const ToolResult own = Run({"-m", "door3", "diff", folder.string()});
  EXPECT_EQ(own.exitStatus, 0) << own.out;
  // A damaged backup: nothing is asked of the module.
  fs::remove(folder / "door3" / ops::kManifestFileName);
  // The successful comparison above left frames behind; they must go before the check for silence.
  Module(2).ClearReceivedFrames();
  const ToolResult damaged = Run({"-m", "door3", "diff", folder.string()});
  EXPECT_EQ(damaged.exitStatus, 2);
  EXPECT_NE(damaged.out.find("Nothing was compared."), std::string::npos) << damaged.out;
  EXPECT_TRUE(FrameIds(2).empty());
}

TEST_F(ModulesTest, RestoreOfAllPrintsEveryPlanFirst) {
  const fs::path folder = dir_ / "all";
  ASSERT_EQ(Run({"--all", "backup", folder.string()}).exitStatus, 0);
  // Emptied modules give the restore something to do for every user.
  ASSERT_EQ(Run({"--all", "delete-all", "--yes"}).exitStatus, 0);
  for (size_t i = 0; i < kModules; ++i) Module(i).ClearReceivedFrames();

  // The plan alone sends nothing.
  const ToolResult plan = Run({"--all", "restore", folder.string(), "--dry-run", "--only", "1,2"});
  EXPECT_EQ(plan.exitStatus, 0) << plan.out << plan.err;
  for (size_t i = 0; i < kModules; ++i) {
    EXPECT_TRUE(FrameIds(i).empty());
    // The header must be followed directly by the first plan line, which ties each plan to its
    // module.
    EXPECT_NE(
        plan.out.find("== " + names_[i] + " (" + Port(i) + ")\nUser 1 \"User 1\": would send"),
        std::string::npos)
        << plan.out;
  }

  // Every plan, then the restores: each module from its own folder.
  const ToolResult r = Run({"--all", "restore", folder.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  const Lines lines = r.OutLines();
  size_t lastPlan = 0, firstRestore = lines.size();
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].size() > 7 && lines[k].substr(lines[k].size() - 7) == ": plan") lastPlan = k;
    // rfind with position 0 matches only at the start of the line; min keeps the earliest such
    // line.
    if (lines[k].rfind("User 1: restored.", 0) == 0) firstRestore = std::min(firstRestore, k);
  }
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find(": plan") != std::string::npos; }),
      static_cast<long>(kModules));
  EXPECT_LT(lastPlan, firstRestore) << r.out;
  EXPECT_EQ(lines.back(), "== 4 modules: 4 succeeded");
  // Checked on the simulators themselves, so the result does not rest on what the tool printed.
  for (size_t i = 0; i < kModules; ++i) EXPECT_EQ(Module(i).Users().size(), kUsers);

  // One backup into every module; a plan that fails sends nothing to any.
  ASSERT_EQ(Run({"--all", "delete-all", "--yes"}).exitStatus, 0);
  for (size_t i = 0; i < kModules; ++i) Module(i).ClearReceivedFrames();
  // The backup holds 8 users and none is numbered 99, so the plan cannot be made.
  const ToolResult bad = Run({"--all", "restore", (folder / "door1").string(), "--only", "99"});
  EXPECT_EQ(bad.exitStatus, 2) << bad.out;
  EXPECT_EQ(bad.OutLines().back(),
            "== The plan failed for a module: nothing was sent to any module.");
  for (size_t i = 0; i < kModules; ++i) EXPECT_TRUE(FrameIds(i).empty());
  // The path is itself a backup rather than a folder of them, so both lobby modules, door1 and
  // door3, receive door1's users.
  const ToolResult one = Run({"--site", "lobby", "restore", (folder / "door1").string(), "--json"});
  EXPECT_EQ(one.exitStatus, 0) << one.out << one.err;
  const auto objects = ByModule(one);
  ASSERT_EQ(objects.size(), 2u) << "no plan lines in JSON: " << one.out;
  for (const auto& [name, o] : objects)
    EXPECT_EQ(o["restored"].Int(), static_cast<long long>(kUsers));
  EXPECT_EQ(Module(0).Users().size(), kUsers);
  EXPECT_EQ(Module(2).Users().size(), kUsers);
  // door2 is in the garage, outside the chosen site, and stays empty after the deletion.
  EXPECT_TRUE(Module(1).Users().empty());
}

}  // namespace
}  // namespace orlin::cli::test
