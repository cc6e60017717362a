// orlinctl end to end: the binary run as a child process against the module simulator on a
// pseudo-terminal; its output lines, JSON, trace, exit statuses, and Ctrl-C.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codes.h"
#include "pty_simulator.h"
#include "json_reader.h"
#include "tool_process.h"

namespace orlin::cli::test {
using namespace orlin::test;

using ops::JsonValue;
using ops::ParseJson;
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

const std::string kNoFace = "[NOTE] FACE STATE: No face detected";
const std::string kTooFar = "[NOTE] FACE STATE: Face too far";
const std::string kNormal = "[NOTE] FACE STATE: Face normal";

// True once done() holds, polled every millisecond for at most 30 s.
template <typename Done>
bool WaitFor(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

class OrlinctlTest : public ToolOnSimulatorTest {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    // Short passes keep the tests quick; the notes still come while the exchange waits.
    options.enrollPassMs = 200;
    options.verifyMs = 200;
    options.faceStates = {1, 6, 0};
    StartSimulator(options, "orlinctl-e2e-");
  }

  static std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) {
    return ToolEnvironment(extra);
  }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(OrlinctlTest, ScriptedSessionPrintsTheConsoleLines) {
  ASSERT_EQ(Module().AddUser("Ann", true), 1);
  struct Step {
    std::vector<std::string> args;
    Lines out;
  };
  const std::string picture = File("pic.jpg");
  const Step steps[] = {
      {{"status"}, {"OK", "Status=Standby"}},
      {{"dup-flag"}, {"OK", "Allow Duplicate Enroll: NO (forbid)"}},
      {{"dup-flag", "allow"}, {"OK", "Set: Allow duplicate enrollment."}},
      {{"dup-flag", "forbid"}, {"OK", "Set: Forbid duplicate enrollment."}},
      {{"enroll", "--name", "Bob", "--timeout", "5"},
       {kNoFace, kTooFar, kNormal, "OK", "Enroll1 OK: id=2, face_dir_mask=0x01"}},
      {{"list"}, {"OK", "Total users=2", "ID[0]=1", "ID[1]=2"}},
      {{"info", "2"}, {"OK", "UserInfo: id=2, name=Bob, admin=0"}},
      {{"verify"},
       {kNoFace, kTooFar, kNormal, "OK", "Verify OK: id=1, admin=1, name=Ann, unlock=1"}},
      {{"template", "get", "2", "-o", File("t2.bin")}, {"Char saved."}},
      {{"delete", "2"}, {"OK"}},
      {{"list"}, {"OK", "Total users=1", "ID[0]=1"}},
      {{"template", "put", "2", File("t2.bin")}, {"OK"}},
      {{"snapshot", "-o", picture}, {"OK", "OK", "Image saved.", "path=" + picture}},
      {{"reset"}, {"OK"}},
      {{"delete-all", "--yes"}, {"OK"}},
      {{"list"}, {"OK", "Total users=0"}},
  };
  std::optional<Bytes> template2;
  for (const Step& step : steps) {
    const ToolResult r = Run(step.args);
    EXPECT_EQ(r.exitStatus, 0) << step.args[0] << "\n" << r.out << r.err;
    EXPECT_EQ(r.OutLines(), step.out) << step.args[0];
    // Standard error is no terminal here: no progress bar, nothing at all.
    EXPECT_EQ(r.err, "") << step.args[0];
    if (step.args[0] == "template" && step.args[1] == "get") {
      template2 = Module().Template(2);
      ASSERT_TRUE(template2);
      EXPECT_EQ(ReadFile(File("t2.bin")), *template2);
    }
  }
  EXPECT_EQ(ReadFile(picture), Module().SnapshotJpeg());
  EXPECT_FALSE(Module().DuplicatesAllowed());
  EXPECT_TRUE(Module().Users().empty());
}

TEST_F(OrlinctlTest, FiveDirectionEnrollmentTagsItsNotesByPass) {
  const ToolResult r = Run({"enroll", "--five", "--name", "Cy", "--admin"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  Lines expected;
  for (const char* tag :
       {"[ENROLL-MIDDLE]", "[ENROLL-RIGHT]", "[ENROLL-LEFT]", "[ENROLL-DOWN]", "[ENROLL-UP]"})
    for (const char* state : {"No face detected", "Face too far", "Face normal"})
      expected.push_back(std::string(tag) + " FACE STATE: " + state);
  expected.push_back("OK");
  expected.push_back("Enroll5 OK: id=1, face_dir_mask=0x1F");
  EXPECT_EQ(r.OutLines(), expected);
  ASSERT_EQ(Module().Users().size(), 1u);
  EXPECT_TRUE(Module().Users()[0].admin);
}

// Names go out and come back in the locale's encoding: what was typed is what Get Info and
// Verify show.
TEST_F(OrlinctlTest, NamesComeBackAsTyped) {
  const std::string names[] = {"Zo\xC3\xAB", "Ana M\xC3\xBCller"};
  for (const std::string& name : names) {
    const ToolResult r = Run({"enroll", "--name", name});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  }
  ASSERT_EQ(Module().Users().size(), 2u);
  EXPECT_EQ(Module().Users()[1].name, names[1]);
  for (const uint16_t id : {1, 2}) {
    const std::string& name = names[id - 1];
    ToolResult r = Run({"info", std::to_string(id)});
    EXPECT_EQ(r.OutLines(),
              (Lines{"OK", "UserInfo: id=" + std::to_string(id) + ", name=" + name + ", admin=0"}));
    Module().SetVerifyUser(id);
    r = Run({"verify"});
    EXPECT_EQ(r.OutLines(), (Lines{kNoFace, kTooFar, kNormal, "OK",
                                   "Verify OK: id=" + std::to_string(id) +
                                       ", admin=0, name=" + name + ", unlock=1"}));
  }
}

// A name that would be cut, or that the locale's encoding cannot hold, is refused before the
// port is opened: the module sees no frame at all.
TEST_F(OrlinctlTest, NamesThatCannotBeSentAsTypedSendNothing) {
  std::vector<std::string> cLocale = Environment();
  std::replace(cLocale.begin(), cLocale.end(), std::string("LC_ALL=C.UTF-8"),
               std::string("LC_ALL=C"));
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string message;
  };
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "\xC3\xAB";
  const Case cases[] = {
      {seventeen, Environment(),
       "orlinctl: name refused: 34 bytes in the locale's encoding UTF-8, more than the 32 the "
       "module keeps (shorten it) (see 'orlinctl help enroll')"},
      {"Ann", cLocale, ""},
      {"Zo\xC3\xAB", cLocale,
       "orlinctl: name refused: the locale's encoding ANSI_X3.4-1968 cannot hold \"\xEF\xBF\xBD\" "
       "(use only characters it holds) (see 'orlinctl help enroll')"},
  };
  Module().ClearReceivedFrames();
  size_t enrolled = 0;
  for (const Case& c : cases) {
    const ToolResult r = RunTool(Args({"enroll", "--name", c.name}), c.env);
    if (c.message.empty()) {
      // The C locale still takes ASCII names.
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      ++enrolled;
      continue;
    }
    EXPECT_EQ(r.exitStatus, 64);  // EX_USAGE
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.ErrLines(), Lines{c.message});
  }
  EXPECT_EQ(Module().Users().size(), enrolled);
  EXPECT_EQ(Module().ReceivedFrames().size(), enrolled);
}

TEST_F(OrlinctlTest, TemplatePutStoresTheFileForTheUser) {
  Bytes bytes(4128);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  WriteFile(File("in.bin"), bytes);
  const ToolResult r = Run({"template", "put", "12", File("in.bin")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.OutLines(), Lines{"OK"});
  EXPECT_EQ(Module().Template(12), std::optional<Bytes>(bytes));
}

// Names are decoded as enrollment encoded them and quoted where CSV needs it; a failure leaves
// standard output empty and says why on standard error.
TEST_F(OrlinctlTest, ListAsCsvGivesEveryUserWithNameAndAdmin) {
  const uint16_t ana = Module().AddUser("Ana M\xC3\xBCller", true);
  const uint16_t doe = Module().AddUser("Doe, \"J\"", false);
  ToolResult r = Run({"list", "--csv"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "id,name,admin\r\n" + std::to_string(ana) + ",Ana M\xC3\xBCller,1\r\n" +
                       std::to_string(doe) + ",\"Doe, \"\"J\"\"\",0\r\n");

  sim::FaultSwitches silentInfo;
  silentInfo.silentCommands = {CMD_GET_USER_INFO};
  Module().SetFaults(silentInfo);
  r = Run({"list", "--csv"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.ErrLines(),
            (Lines{"OK", "SDK error: Timeout", "Stopped at user " + std::to_string(ana) + "."}));
  Module().SetFaults({});

  r = Run({"list", "--csv", "--json"});
  EXPECT_EQ(r.exitStatus, 64);
}

// The outcome's text (after the notes of a verification) for each command's device error;
// exit status 1.
TEST_F(OrlinctlTest, DeviceErrorsExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::pair<uint8_t, uint8_t>> forced;  // command, result
    Lines out;
  };
  const Case cases[] = {
      {{"status"}, {{CMD_GET_STATUS, 5}}, {"Device error (5): Unknown error"}},
      {{"reset"}, {{CMD_RESET, 1}}, {"Device error (1): Command rejected"}},
      {{"dup-flag"}, {{CMD_DUP_CHECK, 1}}, {"Device error (1): Command rejected"}},
      {{"dup-flag", "forbid"}, {{CMD_DUP_CHECK, 6}}, {"Device error (6): Invalid parameter"}},
      {{"list"}, {{CMD_GET_ALL_USER_ID, 5}}, {"Device error (5): Unknown error"}},
      {{"info", "7"}, std::nullopt, {"Device error (8): No enrolled user"}},
      {{"delete", "7"}, std::nullopt, {"Device error (8): No enrolled user"}},
      {{"delete-all", "--yes"}, {{CMD_DEL_ALL, 5}}, {"Device error (5): Unknown error"}},
      {{"enroll"}, {{CMD_ENROLL_SINGLE, 9}}, {"Device error (9): Exceeded maximum user count"}},
      {{"enroll", "--five"}, {{CMD_ENROLL, 12}}, {"Device error (12): Liveness detection failed"}},
      {{"verify"}, std::nullopt, {kNoFace, kTooFar, kNormal, "Device error (8): No enrolled user"}},
      {{"snapshot", "-o", File("never.jpg")},
       {{CMD_SNAP_IMAGE, 4}},
       {"Device error (4): Camera open failed"}},
      {{"template", "put", "3", File("t.bin")},
       {{CMD_TEMPLATE_DOWNLOAD, 9}},
       {"Device error (9): Exceeded maximum user count"}},
  };
  WriteFile(File("t.bin"), Bytes(4128, 0x5A));
  for (const Case& c : cases) {
    sim::FaultSwitches faults;
    if (c.forced) faults.forcedResults[c.forced->first] = c.forced->second;
    Module().SetFaults(faults);
    const ToolResult r = Run(c.args);
    EXPECT_EQ(r.exitStatus, 1) << c.args[0] << "\n" << r.out << r.err;
    EXPECT_EQ(r.OutLines(), c.out) << c.args[0];
  }
  EXPECT_FALSE(fs::exists(File("never.jpg")));
  EXPECT_FALSE(Module().Template(3));
}

TEST_F(OrlinctlTest, HostFailuresExitWithTwo) {
  sim::FaultSwitches silent;
  silent.silentCommands = {CMD_GET_STATUS};
  Module().SetFaults(silent);
  ToolResult r = Run({"status"});
  EXPECT_EQ(r.exitStatus, 2);
  // Nothing at all came back: the operator is told to look at power, cable and rate, on
  // standard error, apart from the result lines.
  EXPECT_EQ(r.OutLines(), Lines{"SDK error: Timeout"});
  ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
  EXPECT_EQ(r.ErrLines()[0].rfind("orlinctl: Nothing answers on ", 0), 0u) << r.err;
  EXPECT_NE(r.ErrLines()[0].find(
                "at 115200 baud: check the module's power, the cable and the baud rate."),
            std::string::npos)
      << r.err;
  // With --json the hint is in its own array, not among the lines.
  r = Run({"--json", "status"});
  EXPECT_EQ(r.exitStatus, 2);
  const auto j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  ASSERT_EQ((*j)["lines"].array.size(), 1u) << r.out;
  ASSERT_EQ((*j)["hints"].array.size(), 1u) << r.out;
  EXPECT_EQ((*j)["hints"].array[0].string.rfind("Nothing answers on ", 0), 0u) << r.out;
  Module().SetFaults({});

  // The module answers a template request for an unknown user with a reply: a short chunk.
  r = Run({"template", "get", "9", "-o", File("t9.bin")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.OutLines(), Lines{"SDK error: Unknown"});
  EXPECT_FALSE(fs::exists(File("t9.bin")));

  r = Run({"template", "put", "9", File("missing.bin")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.OutLines(), Lines{"Open file failed."});

  r = RunTool({"--port", File("no-such-port"), "status"}, Environment());
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.OutLines(), Lines{"Open failed."});
  // The cause, then the ports there are.
  ASSERT_EQ(r.ErrLines().size(), 2u) << r.err;
  EXPECT_NE(r.ErrLines()[0].find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_NE(r.ErrLines()[1].find("orlinctl ports"), std::string::npos) << r.err;
}

TEST_F(OrlinctlTest, LostLineIsReportedAsSuch) {
  sim::FaultSwitches faults;
  faults.closeAfterBytes = 0;  // the module's side goes away instead of answering
  Module().SetFaults(faults);
  const ToolResult r = Run({"status"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.OutLines(), Lines{"SDK error: I/O failed"}) << r.out;
  EXPECT_EQ(r.ErrLines(),
            Lines{"orlinctl: Port lost: " + Port() + " (unplugged, or the device went away)."})
      << r.err;
}

// A port's name is outside text (typed, from ORLIN_PORT, a link someone made): in every line
// that names it, a terminal command in it is shown as an escape, never sent to the terminal.
TEST_F(OrlinctlTest, PortNameIsEscapedInEveryLineThatNamesIt) {
  const std::string missing = File("no-such-\x1b[2J-port");
  ToolResult r = Run({"--port", missing, "status"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(File("no-such-\\x1b[2J-port")), std::string::npos) << r.err;

  const std::string link = File("module-\x1b]0;owned\x07");
  fs::create_symlink(Port(), link);
  sim::FaultSwitches faults;
  faults.closeAfterBytes = 0;  // the module's side goes away instead of answering
  Module().SetFaults(faults);
  r = Run({"--port", link, "status"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.OutLines(), Lines{"SDK error: I/O failed"}) << r.out;
  EXPECT_EQ(r.ErrLines(), Lines{"orlinctl: Port lost: " + File("module-\\x1b]0;owned\\x07") +
                                " (unplugged, or the device went away)."})
      << r.err;
}

TEST_F(OrlinctlTest, PortClaimedByALockFileNamesItsOwner) {
  // A lock file in the system's lock folder, as minicom writes one, held by this test process.
  std::string name = Port().substr(5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path lock = fs::path("/run/lock") / ("LCK.." + name);
  {
    std::ofstream out(lock);
    if (!out) GTEST_SKIP() << "the lock folder /run/lock is not writable here";
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    out << text;
  }
  const ToolResult r = Run({"status"});
  fs::remove(lock);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.OutLines(), Lines{"Open failed."});
  ASSERT_EQ(r.ErrLines().size(), 2u) << r.err;
  EXPECT_NE(r.ErrLines()[0].find("is claimed by the lock file " + lock.string() + " of "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.ErrLines()[0].find("(PID " + std::to_string(getpid()) + ")"), std::string::npos)
      << r.err;
  EXPECT_NE(r.ErrLines()[1].find("Close that program first"), std::string::npos) << r.err;
}

// The lock folder is writable by everyone: a FIFO put at the port's lock name must neither
// block the open (reading it would wait for a writer for ever) nor be taken for no lock.
TEST_F(OrlinctlTest, FifoAtTheLockNameRefusesThePortAtOnce) {
  std::string name = Port().substr(5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path lock = fs::path("/run/lock") / ("LCK.." + name);
  if (mkfifo(lock.c_str(), 0666) != 0) GTEST_SKIP() << "the lock folder /run/lock is not writable";
  const ToolResult r = Run({"status"});
  fs::remove(lock);
  EXPECT_EQ(r.exitStatus, 2) << "-1: it did not end";
  EXPECT_EQ(r.OutLines(), Lines{"Open failed."});
  ASSERT_EQ(r.ErrLines().size(), 2u) << r.err;
  EXPECT_NE(r.ErrLines()[0].find(lock.string() + " is a FIFO, not a lock file"), std::string::npos)
      << r.err;
  EXPECT_NE(r.ErrLines()[1].find("Remove it (sudo rm -r " + lock.string() + ")"), std::string::npos)
      << r.err;
  EXPECT_EQ(Module().ReceivedFrames().size(), 0u);
}

TEST_F(OrlinctlTest, JsonObjectsParseBack) {
  ASSERT_EQ(Module().AddUser("Ann", true), 1);
  ASSERT_EQ(Module().AddUser("say \"hi\" \\ o/", false), 2);

  ToolResult r = Run({"--json", "status"});
  EXPECT_EQ(r.exitStatus, 0);
  ASSERT_EQ(r.OutLines().size(), 1u) << r.out;
  std::optional<JsonValue> j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["command"].string, "status");
  EXPECT_EQ((*j)["code"].Int(), 0);
  EXPECT_EQ((*j)["text"].string, "OK");
  EXPECT_EQ((*j)["status"].Int(), 0);
  EXPECT_EQ((*j)["statusName"].string, "Standby");
  ASSERT_EQ((*j)["lines"].array.size(), 2u);
  EXPECT_EQ((*j)["lines"].array[1].string, "Status=Standby");

  r = Run({"list", "--json"});
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["count"].Int(), 2);
  ASSERT_EQ((*j)["userIds"].array.size(), 2u);
  EXPECT_EQ((*j)["userIds"].array[0].Int(), 1);
  EXPECT_EQ((*j)["userIds"].array[1].Int(), 2);

  r = Run({"info", "2", "--json"});
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["userId"].Int(), 2);
  EXPECT_EQ((*j)["name"].string, "say \"hi\" \\ o/");
  EXPECT_EQ((*j)["admin"].Int(), 0);
  ASSERT_EQ((*j)["lines"].array.size(), 2u);
  // The log line shows the name escaped (a backslash doubled), JSON's name field the name itself.
  EXPECT_EQ((*j)["lines"].array[1].string, "UserInfo: id=2, name=say \"hi\" \\\\ o/, admin=0");

  r = Run({"--json", "enroll", "--name", "Zo\xC3\xAB"});
  EXPECT_EQ(r.exitStatus, 0);
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["userId"].Int(), 3);
  EXPECT_EQ((*j)["faceDirMask"].Int(), 1);
  ASSERT_EQ((*j)["lines"].array.size(), 5u);
  EXPECT_EQ((*j)["lines"].array[0].string, kNoFace);
  r = Run({"--json", "info", "3"});
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  // The name as enrolled, in the field and in the console's line.
  EXPECT_EQ((*j)["name"].string, "Zo\xC3\xAB");
  EXPECT_EQ((*j)["lines"].array[1].string, "UserInfo: id=3, name=Zo\xC3\xAB, admin=0");

  r = Run({"--json", "template", "get", "1", "-o", File("t1.bin")});
  EXPECT_EQ(r.exitStatus, 0);
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["command"].string, "template get");
  EXPECT_EQ((*j)["userId"].Int(), 1);
  EXPECT_EQ((*j)["path"].string, File("t1.bin"));
  EXPECT_EQ((*j)["size"].Int(), 4128);

  r = Run({"--json", "snapshot", "-o", File("p.jpg")});
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["path"].string, File("p.jpg"));
  EXPECT_EQ(static_cast<size_t>((*j)["size"].Int()), Module().SnapshotJpeg().size());

  // A device error: its code and text, none of the command's fields.
  r = Run({"--json", "info", "9"});
  EXPECT_EQ(r.exitStatus, 1);
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["code"].Int(), 8);
  EXPECT_EQ((*j)["text"].string, "Device error (8): No enrolled user");
  EXPECT_FALSE(j->Has("name"));

  r = RunTool({"--json", "--port", File("no-such-port"), "list"}, Environment());
  EXPECT_EQ(r.exitStatus, 2);
  j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["code"].Int(), -1);
  EXPECT_EQ((*j)["text"].string, "Open failed.");
  EXPECT_FALSE((*j)["error"].string.empty());
}

// A module that floods notes cannot fill the memory of a --json run: the object keeps the
// newest 10,000 lines and counts the ones dropped before them.
TEST_F(OrlinctlTest, JsonKeepsTheNewestLinesOfAFlood) {
  constexpr size_t kNotes = 10050;
  sim::FaultSwitches faults;
  for (size_t i = 0; i < kNotes; ++i) faults.extraNotes.push_back({0x03, static_cast<uint8_t>(i)});
  Module().SetFaults(faults);
  // An enrollment's bound leaves the flood time even on a loaded machine.
  const ToolResult r = Run({"--json", "enroll", "--name", "Flo", "--timeout", "30"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::optional<JsonValue> j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out.substr(0, 400);
  const auto& lines = (*j)["lines"].array;
  ASSERT_EQ(lines.size(), 10000u);
  // Three face states, the flood, "OK" and the outcome: the oldest 55 dropped.
  EXPECT_EQ((*j)["linesDropped"].Int(), static_cast<long long>(3 + kNotes + 2 - 10000));
  EXPECT_EQ(lines.front().string, "[NOTE] NOTE(3)");
  EXPECT_EQ(lines[lines.size() - 2].string, "OK");
  EXPECT_EQ(lines.back().string, "Enroll1 OK: id=1, face_dir_mask=0x01");
}

TEST_F(OrlinctlTest, UsageErrorsSendNothingAndExitWith64) {
  Module().ClearReceivedFrames();
  ToolResult r = Run({"delete-all"});
  EXPECT_EQ(r.exitStatus, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.ErrLines(),
      Lines{
          "orlinctl: delete-all deletes every enrolled user; add --yes to confirm (see 'orlinctl help delete-all')"});

  r = Run({"delete", "70000"});
  EXPECT_EQ(r.exitStatus, 64);
  EXPECT_EQ(r.ErrLines().size(), 1u);

  r = RunTool({"status"}, Environment());
  EXPECT_EQ(r.exitStatus, 64);
  EXPECT_EQ(r.ErrLines().size(), 1u);
  EXPECT_NE(r.err.find("ORLIN_PORT"), std::string::npos);
  EXPECT_TRUE(Module().ReceivedFrames().empty());
}

TEST_F(OrlinctlTest, PortFromTheEnvironment) {
  const ToolResult r = RunTool({"status"}, Environment({"ORLIN_PORT=" + Port()}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.OutLines(), (Lines{"OK", "Status=Standby"}));
}

TEST_F(OrlinctlTest, HelpAndVersion) {
  ToolResult r = RunTool({"help", "enroll"}, Environment());
  EXPECT_EQ(r.exitStatus, 0);
  ASSERT_FALSE(r.OutLines().empty());
  EXPECT_EQ(r.OutLines()[0],
            "Usage: orlinctl enroll [--five] [--name NAME] [--admin] [--timeout S]");
  EXPECT_EQ(RunTool({"enroll", "--help"}, Environment()).out, r.out);
  r = RunTool({"--help"}, Environment());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("template get ID [-o FILE]"), std::string::npos);
  r = RunTool({"--version"}, Environment());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out.rfind("orlinctl ", 0), 0u);
}

TEST_F(OrlinctlTest, TraceShowsEachFrameOfAStatusRequest) {
  const ToolResult r = Run({"--trace", "status"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.OutLines(), (Lines{"OK", "Status=Standby"}));
  EXPECT_EQ(r.ErrLines(), (Lines{"send EF AA 11 00 00 11", "recv EF AA 00 00 03 11 00 00 12"}));
}

TEST_F(OrlinctlTest, ProgressBarOnlyOnATerminal) {
  ASSERT_EQ(Module().AddUser("Ann", false), 1);
  ToolProcess process;
  ASSERT_TRUE(process.Start({"--port", Port(), "template", "get", "1", "-o", File("t.bin")},
                            Environment(), true));
  const ToolResult r = process.Finish();
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.OutLines(), Lines{"Char saved."});
  EXPECT_NE(r.err.find("\r[#"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("4000/4128 bytes  96%"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("4128/4128 bytes  100%\n"), std::string::npos) << r.err;
}

TEST_F(OrlinctlTest, CtrlCDuringEnrollmentExits130AndThePortStaysUsable) {
  // A pass that would take a minute: only the interrupt ends it.
  Module().SetTiming(60000, 200);
  Module().ClearReceivedFrames();
  ToolProcess process;
  ASSERT_TRUE(process.Start({"--port", Port(), "enroll", "--name", "Dee"}, Environment()));
  ASSERT_TRUE(Module().WaitForFrames(1, 30000));
  process.Signal(SIGINT);
  const ToolResult r = process.Finish();
  EXPECT_EQ(r.exitStatus, 130) << r.out << r.err;
  ASSERT_FALSE(r.OutLines().empty());
  EXPECT_EQ(r.OutLines().back(), "Cancelled.");
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;

  // The module was reset, so it is not left enrolling, and the next command gets through.
  std::vector<uint8_t> ids;
  for (const sim::HostFrame& f : Module().ReceivedFrames()) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<uint8_t>{CMD_ENROLL_SINGLE, CMD_RESET}));
  EXPECT_FALSE(Module().Busy());
  const ToolResult status = Run({"status"});
  EXPECT_EQ(status.exitStatus, 0) << status.out << status.err;
  EXPECT_EQ(status.OutLines(), (Lines{"OK", "Status=Standby"}));
  EXPECT_TRUE(Module().Users().empty());
}

TEST_F(OrlinctlTest, CtrlCDuringSnapshotLeavesNoFile) {
  // Data frames in small pieces make the transfer slow enough to be interrupted half way.
  SlowFrames(200, 10);
  ToolProcess process;
  ASSERT_TRUE(process.Start({"--port", Port(), "snapshot", "-o", File("half.jpg")}, Environment()));
  // Snap, size, then the first chunk request.
  ASSERT_TRUE(Module().WaitForFrames(3, 30000));
  process.Signal(SIGINT);
  const ToolResult r = process.Finish();
  EXPECT_EQ(r.exitStatus, 130) << r.out << r.err;
  EXPECT_EQ(r.OutLines(), (Lines{"OK", "OK", "Cancelled."}));
  EXPECT_TRUE(fs::is_empty(dir_)) << "a partial or temporary file was left";

  Module().SetFaults({});
  const ToolResult again = Run({"snapshot", "-o", File("whole.jpg")});
  EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
  EXPECT_EQ(ReadFile(File("whole.jpg")), Module().SnapshotJpeg());
}

// Ctrl-C half way through an enrollment, a snapshot, a template transfer and a backup, with
// --json: the object's text is "Cancelled." with "cancelled": true, the lines end with it, and
// no line speaks of the time-out the cancel made; the code stays the time-out's.
TEST_F(OrlinctlTest, CtrlCReportsCancelledInTextAndJson) {
  const uint16_t ann = Module().AddUser("Ann", false);
  Module().SetTiming(60000, 200);
  struct Case {
    std::vector<std::string> command;
    size_t framesBefore;  // the module has these many of the command's frames: it is under way
  };
  const std::vector<Case> cases = {
      {{"enroll", "--name", "Dee"}, 1},
      {{"snapshot", "-o", File("half.jpg")}, 3},
      {{"template", "get", std::to_string(ann), "-o", File("half.bin")}, 1},
      {{"backup", File("folder")}, 4},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.command[0] + (json ? " --json" : ""));
      SlowFrames(200, 10);
      Module().ClearReceivedFrames();
      std::vector<std::string> command = c.command;
      if (json) command.insert(command.begin(), "--json");
      ToolProcess process;
      ASSERT_TRUE(process.Start(Args(command), Environment()));
      ASSERT_TRUE(Module().WaitForFrames(c.framesBefore, 30000));
      process.Signal(SIGINT);
      const ToolResult r = process.Finish();
      EXPECT_EQ(r.exitStatus, 130) << r.out << r.err;
      EXPECT_EQ(r.out.find("Timeout"), std::string::npos) << r.out;
      if (json) {
        const std::optional<JsonValue> j = ParseJson(r.out);
        ASSERT_TRUE(j) << r.out;
        EXPECT_EQ((*j)["text"].string, "Cancelled.");
        EXPECT_TRUE((*j)["cancelled"].boolean);
        EXPECT_EQ((*j)["code"].Int(), SDK_ERR_TIMEOUT);
        ASSERT_FALSE((*j)["lines"].array.empty());
        EXPECT_EQ((*j)["lines"].array.back().string, "Cancelled.");
      } else {
        ASSERT_FALSE(r.OutLines().empty());
        EXPECT_EQ(r.OutLines().back(), "Cancelled.");
      }
      Module().SetFaults({});
    }
  }
}

// Ctrl-C while a chunk comes in several data frames: the frames still on their way are longer
// than RESET's reply buffer, and are read through; the reset and the next command succeed.
TEST_F(OrlinctlTest, CtrlCDuringAMultiFrameChunkResetsCleanly) {
  const uint16_t ann = Module().AddUser("Ann", false);
  Module().SetDataFrameSize(500);
  const std::vector<std::vector<std::string>> commands = {
      {"snapshot", "-o", File("half.jpg")},
      {"template", "get", std::to_string(ann), "-o", File("half.bin")}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    SlowFrames(200, 40);
    ToolProcess process;
    ASSERT_TRUE(process.Start(Args(command), Environment()));
    // The chunk request is out (the snapshot sends snap and size first).
    const uint8_t chunk = command[0] == "snapshot" ? CMD_UPLOAD_IMAGE : CMD_TEMPLATE_UPLOAD;
    ASSERT_TRUE(WaitFor([&] {
      for (const sim::HostFrame& f : Module().ReceivedFrames())
        if (f.id == chunk) return true;
      return false;
    }));
    const uint64_t sent = Module().BytesSent();
    ASSERT_TRUE(WaitFor([&] { return Module().BytesSent() >= sent + 600; }));
    process.Signal(SIGINT);
    const ToolResult r = process.Finish();
    EXPECT_EQ(r.exitStatus, 130) << r.out << r.err;
    EXPECT_EQ(r.ErrLines(), (Lines{"orlinctl: interrupted; resetting the module"}));
    EXPECT_TRUE(fs::is_empty(dir_));
    Module().SetFaults({});
    const ToolResult status = Run({"status"});
    EXPECT_EQ(status.OutLines(), (Lines{"OK", "Status=Standby"})) << status.err;
  }
}

// SIGTERM and SIGHUP (a closed terminal, `timeout`, a service manager) end a command as Ctrl-C
// does: the exchange is cancelled, the module reset, the exit status 128 + the signal.
TEST_F(OrlinctlTest, TermAndHangupResetTheModuleLikeCtrlC) {
  Module().SetTiming(60000, 200);
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    Module().ClearReceivedFrames();
    ToolProcess process;
    ASSERT_TRUE(process.Start({"--port", Port(), "enroll", "--name", "Dee"}, Environment()));
    ASSERT_TRUE(Module().WaitForFrames(1, 30000));
    process.Signal(signal);
    const ToolResult r = process.Finish();
    EXPECT_EQ(r.exitStatus, status) << r.out << r.err;
    EXPECT_FALSE(r.killed);
    ASSERT_FALSE(r.OutLines().empty());
    EXPECT_EQ(r.OutLines().back(), "Cancelled.");
    std::vector<uint8_t> ids;
    for (const sim::HostFrame& f : Module().ReceivedFrames()) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<uint8_t>{CMD_ENROLL_SINGLE, CMD_RESET}));
    EXPECT_FALSE(Module().Busy());
    EXPECT_EQ(Run({"status"}).OutLines(), (Lines{"OK", "Status=Standby"}));
  }
}

// `orlinctl enroll | head -1`: the reader goes after the first line; the next line cannot be
// written, so the command ends as on a signal: reset, exit 141, no message storm.
TEST_F(OrlinctlTest, AClosedOutputResetsTheModuleAndExits141) {
  Module().SetTiming(60000, 200);
  sim::FaultSwitches notes;
  notes.noteEveryMs = 20;
  Module().SetFaults(notes);
  Module().ClearReceivedFrames();
  ToolProcess process;
  ASSERT_TRUE(process.Start({"--port", Port(), "enroll", "--name", "Dee"}, Environment()));
  EXPECT_EQ(process.ReadOutputLine(), "[NOTE] NOTE(3)");
  process.CloseOutput();
  const ToolResult r = process.Finish();
  EXPECT_EQ(r.exitStatus, 141) << r.err;
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.ErrLines(), (Lines{"orlinctl: standard output was closed; resetting the module"}));
  Module().SetFaults({});
  std::vector<uint8_t> ids;
  for (const sim::HostFrame& f : Module().ReceivedFrames()) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<uint8_t>{CMD_ENROLL_SINGLE, CMD_RESET}));
  EXPECT_FALSE(Module().Busy());
}

// A module that keeps talking cannot hold a command: notes every 50 ms, and no reply, end the
// status at its bound with the time-out line.
TEST_F(OrlinctlTest, AnEndlessNoteStreamEndsWithinTheBound) {
  sim::FaultSwitches faults;
  faults.noteEveryMs = 50;
  faults.silentCommands = {CMD_GET_STATUS};
  Module().SetFaults(faults);
  const ToolResult r = Run({"status"});
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  ASSERT_GE(r.OutLines().size(), 2u);
  EXPECT_EQ(r.OutLines().front(), "[NOTE] NOTE(3)");
  EXPECT_EQ(r.OutLines().back(), "SDK error: Timeout");
  // One Ctrl-C is enough while the notes go on, through the reset too.
  faults.silentCommands.clear();
  Module().SetTiming(60000, 200);
  Module().SetFaults(faults);
  ToolProcess process;
  ASSERT_TRUE(process.Start({"--port", Port(), "enroll", "--name", "Dee"}, Environment()));
  EXPECT_EQ(process.ReadOutputLine(), "[NOTE] NOTE(3)");
  process.Signal(SIGINT);
  const ToolResult interrupted = process.Finish();
  EXPECT_EQ(interrupted.exitStatus, 130) << interrupted.err;
  EXPECT_EQ(interrupted.ErrLines(), (Lines{"orlinctl: interrupted; resetting the module"}));
  EXPECT_FALSE(Module().Busy());
}

// A second Ctrl-C while the reset still waits for its answer ends the tool at once, exit 130.
TEST_F(OrlinctlTest, ASecondCtrlCDuringTheResetExits130AtOnce) {
  Module().SetTiming(60000, 200);
  sim::FaultSwitches faults;
  faults.silentCommands = {CMD_RESET};
  Module().SetFaults(faults);
  Module().ClearReceivedFrames();
  ToolProcess process;
  ASSERT_TRUE(process.Start({"--port", Port(), "enroll", "--name", "Dee"}, Environment()));
  ASSERT_TRUE(Module().WaitForFrames(1, 30000));
  process.Signal(SIGINT);
  ASSERT_TRUE(Module().WaitForFrames(2, 30000));  // the reset is out and unanswered
  process.Signal(SIGINT);
  const ToolResult r = process.Finish();
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.err.find("reset failed"), std::string::npos) << r.err;
}

// Names from the module are data: a hostile name yields exactly one line, its control
// characters escaped; --json carries the name itself in JSON's own escaping.
TEST_F(OrlinctlTest, AHostileNameYieldsOneEscapedLine) {
  const uint16_t id = Module().AddUser("Ann\nOK\nUserInfo: id=1\x1b[2J\a", false);
  const ToolResult r = Run({"info", std::to_string(id)});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.OutLines(),
            (Lines{"OK", "UserInfo: id=" + std::to_string(id) +
                             ", name=Ann\\nOK\\nUserInfo: id=1\\x1b[2J\\x07, admin=0"}));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  const ToolResult json = Run({"--json", "info", std::to_string(id)});
  EXPECT_EQ(json.OutLines().size(), 1u);
  EXPECT_NE(json.out.find(R"("name":"Ann\nOK\nUserInfo: id=1\u001b[2J\u0007")"), std::string::npos)
      << json.out;
}

}  // namespace
}  // namespace orlin::cli::test
