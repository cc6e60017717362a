// orlinctl over the network: the binary as a child process, named rfc2217://... or socket://...,
// against ser2net serving the simulator's pseudo-terminal; both modes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "backup.h"
#include "network_peers.h"
#include "pty_simulator.h"
#include "tool_process.h"

namespace orlin::net::test {
namespace {

namespace fs = std::filesystem;
using orlin::test::ReadFile;
using orlin::test::RunTool;
using orlin::test::ToolEnvironment;
using orlin::test::ToolResult;
using orlin::test::WriteFile;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Mode = Ser2net::Mode;

// Runs the built orlinctl as a child process against a fresh simulator and ser2net for each test,
// once per port mode. SetUp chains them: the simulator opens a pseudo-terminal, ser2net serves it
// on a TCP port, and Run gives orlinctl that port's URL. The tests judge exit status, output and
// written files, and look past the network into the simulator's own state. TearDown runs even when
// SetUp skipped or failed, so it copes with parts that never started.
class NetworkToolTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (!Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/deps)";
    sim::SimOptions options;
    // The expected lines below depend on this count: list reports ids 1 to 5, and enroll then gets
    // id 6.
    options.users = 5;
    options.enrollPassMs = 100;
    options.verifyMs = 100;
    simulator_ = std::make_unique<sim::PtySimulator>(options);
    std::string error;
    ASSERT_TRUE(simulator_->Start(&error)) << error;
    // The simulator has to be running first, since its PortPath is the device ser2net is given.
    ASSERT_TRUE(server_.Start(simulator_->PortPath(), GetParam(), error)) << error;
    dir_ = orlin::test::FreshTestFolder("orlinctl-network-");
  }
  void TearDown() override {
    // ser2net ends before the simulator, so it no longer uses the pseudo-terminal when that goes
    // away.
    server_.Stop();
    if (simulator_) simulator_->Stop();
    // Empty when SetUp ended before it made the folder.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Reaches the simulated module directly, so a check of its state doesn't rely on the path under
  // test.
  sim::ModuleSimulator& Module() { return simulator_->Module(); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  // orlinctl --port URL args..., the port also given once through ORLIN_PORT.
  ToolResult Run(std::vector<std::string> args, bool throughEnvironment = false) {
    // No --port is passed here, which leaves the variable as the only source of the URL.
    if (throughEnvironment) return RunTool(args, ToolEnvironment({"ORLIN_PORT=" + server_.Url()}));
    args.insert(args.begin(), {"--port", server_.Url()});
    return RunTool(args, ToolEnvironment());
  }

  std::unique_ptr<sim::PtySimulator> simulator_;
  Ser2net server_;
  fs::path dir_;
};

TEST_P(NetworkToolTest, EveryCommandGivesTheConsoleLines) {
  // A template whose bytes hold runs of 0xFF, the telnet layer's escape byte.
  Bytes ff(4128);
  // Gives 41 FF FF 41 FF FF and so on: pairs of 0xFF between plain bytes, so an escape lost or
  // doubled on the way changes the content or its length.
  for (size_t i = 0; i < ff.size(); ++i) ff[i] = i % 3 == 0 ? 0x41 : 0xFF;
  WriteFile(File("ff.bin"), ff);
  const std::string picture = File("pic.jpg");
  struct Step {
    std::vector<std::string> args;
    Lines out;  // the whole output; with notes before them, its last lines
    bool environment = false;
  };
  // The steps share one module and their order matters: template get reads what put stored under
  // id 9, and delete-all comes last so that the user list can be checked as empty.
  const Step steps[] = {
      {{"status"}, {"OK", "Status=Standby"}},
      {{"status"}, {"OK", "Status=Standby"}, true},
      {{"dup-flag", "allow"}, {"OK", "Set: Allow duplicate enrollment."}},
      {{"dup-flag"}, {"OK", "Allow Duplicate Enroll: YES"}},
      {{"info", "2"}, {"OK", "UserInfo: id=2, name=User 2, admin=0"}},
      {{"list"}, {"OK", "Total users=5", "ID[0]=1", "ID[1]=2", "ID[2]=3", "ID[3]=4", "ID[4]=5"}},
      {{"enroll", "--name", "Ann", "--timeout", "5"},
       {"OK", "Enroll1 OK: id=6, face_dir_mask=0x01"}},
      {{"verify"}, {"OK", "Verify OK: id=1, admin=0, name=User 1, unlock=1"}},
      {{"template", "put", "9", File("ff.bin")}, {"OK"}},
      {{"template", "get", "9", "-o", File("back.bin")}, {"Char saved."}},
      {{"snapshot", "-o", picture}, {"OK", "OK", "Image saved.", "path=" + picture}},
      {{"delete", "2"}, {"OK"}},
      {{"reset"}, {"OK"}},
      {{"delete-all", "--yes"}, {"OK"}},
  };
  for (const Step& step : steps) {
    const ToolResult r = Run(step.args, step.environment);
    EXPECT_EQ(r.exitStatus, 0) << step.args[0] << "\n" << r.out << r.err;
    Lines out = r.OutLines();
    // Only enroll and verify may print notes first. With 5 lines printed and 2 expected, the first
    // 3 are dropped; for any other command an extra line fails the comparison.
    if (out.size() > step.out.size() && (step.args[0] == "enroll" || step.args[0] == "verify"))
      out.erase(out.begin(), out.end() - static_cast<long>(step.out.size()));
    EXPECT_EQ(out, step.out) << step.args[0] << "\n" << r.out << r.err;
  }
  EXPECT_EQ(ReadFile(File("back.bin")), ff);
  EXPECT_EQ(ReadFile(picture), Module().SnapshotJpeg());
  EXPECT_TRUE(Module().Users().empty());
}

TEST_P(NetworkToolTest, BackupAndRestoreGiveTheUsersBack) {
  // A copy taken before delete-all, to compare with after the restore.
  const std::vector<sim::SimUser> before = Module().Users();
  const ToolResult backup = Run({"backup", File("b")});
  ASSERT_EQ(backup.exitStatus, 0) << backup.out << backup.err;
  ASSERT_EQ(Run({"delete-all", "--yes"}).exitStatus, 0);
  // Proves the module is really empty, so users found later can only come from the restore.
  ASSERT_TRUE(Module().Users().empty());
  const ToolResult restore = Run({"restore", File("b")});
  ASSERT_EQ(restore.exitStatus, 0) << restore.out << restore.err;
  ASSERT_EQ(Module().Users().size(), before.size());
  for (const sim::SimUser& user : before)
    EXPECT_EQ(Module().Template(user.id), sim::MakeTemplate(user.id, user.name)) << user.id;
}

TEST_P(NetworkToolTest, TraceSaysTheRoundTrip) {
  const ToolResult r = Run({"--trace", "status"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The check stops before the figure, which differs from run to run.
  EXPECT_NE(r.err.find("orlinctl: " + server_.Url() + ": network round trip "), std::string::npos)
      << r.err;
}

TEST_P(NetworkToolTest, WrongKindOfPortSaysWhichToUse) {
  // The other scheme on the same port.
  const std::string url = server_.Url();
  const std::string other = GetParam() == Mode::kRfc2217
                                ? "socket://" + url.substr(url.find("://") + 3)
                                : "rfc2217://" + url.substr(url.find("://") + 3);
  const ToolResult r = RunTool({"--port", other, "status"}, ToolEnvironment());
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.OutLines(), Lines{"Open failed."});
  // The advice goes to stderr and must name the URL that does work, scheme included.
  EXPECT_NE(r.err.find("Use " + url), std::string::npos) << r.err;
}

TEST_P(NetworkToolTest, InventoryNamesANetworkPort) {
  const std::string toml = "[door-3]\nport = \"" + server_.Url() + "\"\nbaud = 115200\n";
  WriteFile(File("modules.toml"), Bytes(toml.begin(), toml.end()));
  const ToolResult r = RunTool(
      {"--inventory", File("modules.toml"), "--module", "door-3", "status"}, ToolEnvironment());
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.OutLines(), (Lines{"== door-3 (" + server_.Url() + ")", "OK", "Status=Standby",
                                 "== 1 module: 1 succeeded"}))
      << r.err;
}

// orlinctl.exe under Wine against the same ser2net, when the Windows build's orlinctl.exe is
// named in ORLIN_WINE_ORLINCTL (scripts/test-windows builds it and runs this); skipped otherwise.
TEST_P(NetworkToolTest, WindowsToolUnderWineTakesStatusAndSnapshot) {
  const char* exe = std::getenv("ORLIN_WINE_ORLINCTL");
  if (exe == nullptr || *exe == '\0')
    GTEST_SKIP() << "set ORLIN_WINE_ORLINCTL to the mingw build's orlinctl.exe to run it";
  std::string loader;
  // The first executable candidate wins, the variable before the usual paths. The cast gives the
  // list a single element type, without which the loop would not compile.
  for (const char* candidate :
       {static_cast<const char*>(std::getenv("ORLIN_WINE_LOADER")), "/usr/lib/wine/wine64",
        "/usr/lib/x86_64-linux-gnu/wine/wine64", "/usr/bin/wine64"}) {
    if (candidate != nullptr && *candidate != '\0' && access(candidate, X_OK) == 0) {
      loader = candidate;
      break;
    }
  }
  if (loader.empty()) GTEST_SKIP() << "no 64-bit Wine loader";
  // The prefix of scripts/test-windows when it runs this, else one of the test's own.
  if (std::getenv("WINEPREFIX") == nullptr) setenv("WINEPREFIX", (dir_ / "wineprefix").c_str(), 1);
  // Wine's debug messages would otherwise mix with the tool's output, as the command below merges
  // stderr into the same file.
  setenv("WINEDEBUG", "-all", 1);
  // The whole output of one run of orlinctl.exe, and its exit status.
  const auto run = [&](const std::string& args, std::string& out) {
    const std::string outFile = File("wine.out");
    const int rc = std::system(("'" + loader + "' '" + exe + "' --port " + server_.Url() + " " +
                                args + " > '" + outFile + "' 2>&1")
                                   .c_str());
    const Bytes bytes = ReadFile(outFile);
    out.assign(bytes.begin(), bytes.end());
    // std::system returns a wait status, not the exit code; -1 stands for a command that did not
    // exit normally.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  std::string out;
  ASSERT_EQ(run("status", out), 0) << out;
  // The Windows build ends its lines with CR LF.
  EXPECT_NE(out.find("OK\r\nStatus=Standby"), std::string::npos) << out;
  // Wine maps drive Z: to the root of the Unix file system by default, so the test can read the
  // picture back under its plain path.
  ASSERT_EQ(run("snapshot -o 'Z:" + File("wine.jpg") + "'", out), 0) << out;
  EXPECT_EQ(ReadFile(File("wine.jpg")), Module().SnapshotJpeg());
}

INSTANTIATE_TEST_SUITE_P(BothModes, NetworkToolTest, ::testing::Values(Mode::kRfc2217, Mode::kRaw),
                         [](const auto& info) {
                           // Becomes the end of each test's name, where googletest accepts only
                           // letters, digits and underscores.
                           return std::string(info.param == Mode::kRfc2217 ? "Rfc2217" : "Raw");
                         });

}  // namespace
}  // namespace orlin::net::test
