// orlinctl.exe of the Windows cross build, run under Wine against the module simulator.
//
// A native test: the simulator serves a pseudo-terminal in this process, a COM name of the Wine
// prefix is linked to it, and every step starts orlinctl.exe under the Wine loader, as an
// operator would type it. The simulator's own state (its picture, templates and users) is what
// the files and replies are checked against.
//
// ORLIN_WINE_LOADER (the 64-bit loader), ORLIN_WINE_ORLINCTL (orlinctl.exe) and WINEPREFIX come
// from scripts/test-windows; without them the tests skip themselves. ORLIN_WIN_PORT and
// ORLIN_WIN_SPLIT_PORT name the ports it has mapped in the prefix.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pty_simulator.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The console's lines, without the CR that Windows' text mode puts before each LF.
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same file as Windows programs in the prefix name it: drive Z: is the Unix root.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::string ReadFileText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// A program with its standard input and output on pipes of this test, for a conversation in
// lines; every read has a bound.
class PipedProcess {
 public:
  explicit PipedProcess(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~PipedProcess() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  bool Started() const { return pid_ > 0 && in_ >= 0 && out_ >= 0; }
  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
  }
  // The next line (without its end), or what came before the output ended or timeoutMs passed.
  std::string ReadLine(int timeoutMs = 60000) {
    std::string line;
    for (;;) {
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, timeoutMs) <= 0) return line;
      char c = 0;
      if (read(out_, &c, 1) != 1) return line;
      if (c == '\n') break;
      if (c != '\r') line += c;
    }
    return line;
  }
  // Its exit status; -1 when it ended otherwise.
  int Wait() {
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

struct RunResult {
  int exitCode = -1;
  Lines out;  // standard output: the log lines
  std::string err;
};

class WineSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    loader_ = Env("ORLIN_WINE_LOADER");
    orlinctl_ = Env("ORLIN_WINE_ORLINCTL");
    const std::string prefix = Env("WINEPREFIX");
    if (loader_.empty() || orlinctl_.empty() || prefix.empty()) {
      GTEST_SKIP()
          << "ORLIN_WINE_LOADER, ORLIN_WINE_ORLINCTL or WINEPREFIX unset; run scripts/test-windows";
    }
    orlin::sim::SimOptions options;
    options.baud = 0;  // unpaced: the picture takes seconds at 115200 baud
    options.enrollPassMs = 100;
    options.verifyMs = 100;
    simulator_ = std::make_unique<orlin::sim::PtySimulator>(options);
    std::string error;
    ASSERT_TRUE(simulator_->Start(&error)) << error;

    // A COM name of its own per simulator, so that tests may run side by side.
    const std::string pty = simulator_->PortPath();
    port_ =
        "COM" + std::to_string(100 + std::stoi(pty.substr(pty.find_last_not_of("0123456789") + 1)));
    std::string lower = port_;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    link_ = fs::path(prefix) / "dosdevices" / lower;
    std::error_code ignored;
    fs::remove(link_, ignored);
    fs::create_symlink(pty, link_);

    dir_ = fs::temp_directory_path() / ("orlin-wine-session-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!link_.empty()) fs::remove(link_, ignored);
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
    if (simulator_) simulator_->Stop();
  }

  // orlinctl.exe --port <the simulator's COM name> args...
  RunResult Orlinctl(const std::vector<std::string>& args) {
    std::string shown = "orlinctl --port " + port_;
    std::string command =
        locale_ + ShellQuoted(loader_) + " " + ShellQuoted(orlinctl_) + " --port " + port_;
    for (const std::string& a : args) {
      shown += " " + a;
      command += " " + ShellQuoted(a);
    }
    const fs::path errFile = dir_ / "stderr.txt";
    command += " 2>" + ShellQuoted(errFile.string());

    RunResult result;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = SplitLines(out);
    const Bytes err = ReadFile(errFile);
    result.err.assign(err.begin(), err.end());

    // The transcript, for the record of the session.
    std::cout << "> " << shown << "\n";
    for (const std::string& line : result.out) std::cout << line << "\n";
    if (!result.err.empty()) std::cout << "(stderr) " << result.err;
    std::cout << "[exit " << result.exitCode << "]" << std::endl;
    return result;
  }

  orlin::sim::ModuleSimulator& Module() { return simulator_->Module(); }

  // Runs orlinctl.exe under a Unix locale that scripts/test-windows generated (ORLIN_WINE_LOCPATH),
  // from which Wine takes the ANSI code page: en_US.UTF-8 gives 1252, ru_RU.UTF-8 1251. False
  // when there are no such locales.
  bool UseLocale(const std::string& name) {
    const std::string folder = Env("ORLIN_WINE_LOCPATH");
    if (folder.empty() || !fs::exists(fs::path(folder) / name)) return false;
    locale_ = "LOCPATH=" + ShellQuoted(folder) + " LC_ALL=" + name + " ";
    return true;
  }

  std::string locale_;
  std::string loader_;
  std::string orlinctl_;
  std::string port_;
  fs::path link_;
  fs::path dir_;
  std::unique_ptr<orlin::sim::PtySimulator> simulator_;
};

TEST_F(WineSessionTest, Status) {
  const RunResult r = Orlinctl({"status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"OK", "Status=Standby"}));
}

// The module's end of the line goes away while orlinctl.exe has the port open, as when the
// program behind it is killed: the command fails and the line is said to be lost, not taken for
// a module that does not answer.
TEST_F(WineSessionTest, LineThatGoesAwayIsALostLine) {
  orlin::sim::FaultSwitches faults;
  faults.closeAfterBytes = 0;  // the line is closed instead of answering
  Module().SetFaults(faults);
  const RunResult r = Orlinctl({"status"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.out, Lines{"SDK error: I/O failed"});
  EXPECT_EQ(SplitLines(r.err),
            Lines{"orlinctl: Port lost: " + port_ + " (unplugged, or the device went away)."});
}

// The same with nothing in progress, as the console sits between commands: its line watch
// notices (the console then says so, closes the port and reconnects when the device is back).
// The probe is built beside orlinctl.exe in the cross build.
TEST_F(WineSessionTest, IdleLineThatGoesAwayIsSeenByTheWatch) {
  const fs::path probe = fs::path(orlinctl_).parent_path().parent_path() / "tests" / "windows" /
                         "orlin_line_watch_probe.exe";
  if (!fs::exists(probe)) GTEST_SKIP() << "no " << probe << " in the cross build";
  const std::string command =
      ShellQuoted(loader_) + " " + ShellQuoted(probe.string()) + " " + port_ + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  const bool watching =
      std::fgets(line, sizeof line, pipe) != nullptr && std::string(line).rfind("watching", 0) == 0;
  EXPECT_TRUE(watching) << line;
  if (watching) simulator_->Stop();  // the module's end of the line goes away
  std::string rest;
  while (std::fgets(line, sizeof line, pipe) != nullptr) rest += line;
  const int status = pclose(pipe);
  EXPECT_EQ(SplitLines(rest), Lines{"lost"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(WineSessionTest, EnrollListInfoAndDelete) {
  RunResult r = Orlinctl({"enroll", "--name", "Alice"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "Enroll1 OK: id=1, face_dir_mask=0x01");

  r = Orlinctl({"enroll", "--five", "--name", "Bob", "--admin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "Enroll5 OK: id=2, face_dir_mask=0x1F");

  r = Orlinctl({"list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"OK", "Total users=2", "ID[0]=1", "ID[1]=2"}));

  r = Orlinctl({"info", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"OK", "UserInfo: id=2, name=Bob, admin=1"}));

  r = Orlinctl({"delete", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"OK"}));

  r = Orlinctl({"list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"OK", "Total users=1", "ID[0]=2"}));
  ASSERT_EQ(Module().Users().size(), 1u);
  EXPECT_EQ(Module().Users()[0].name, "Bob");
}

// The file's name is not ASCII where a UTF-8 locale was generated.
TEST_F(WineSessionTest, SnapshotFileIsTheModulesPicture) {
  const bool utf8 = UseLocale("en_US.UTF-8");
  const fs::path file = dir_ / (utf8 ? "Bild \xC3\x85sa.jpg" : "capture.jpg");
  const RunResult r = Orlinctl({"snapshot", "-o", WindowsPath(file)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(std::find(r.out.begin(), r.out.end(), "Image saved."), r.out.end());
  const Bytes picture = Module().SnapshotJpeg();
  ASSERT_GE(picture.size(), 2u);
  EXPECT_EQ(picture[0], 0xFF);
  EXPECT_EQ(picture[1], 0xD8);
  const Bytes saved = ReadFile(file);
  EXPECT_EQ(saved.size(), picture.size());
  EXPECT_TRUE(saved == picture) << "the saved file differs from the module's picture";
}

TEST_F(WineSessionTest, TemplateGetAndPut) {
  const uint16_t id = Module().AddUser("Carol", false);
  ASSERT_NE(id, 0);
  const auto stored = Module().Template(id);
  ASSERT_TRUE(stored.has_value());

  const fs::path file = dir_ / "template.bin";
  RunResult r = Orlinctl({"template", "get", std::to_string(id), "-o", WindowsPath(file)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"Char saved."}));
  const Bytes saved = ReadFile(file);
  EXPECT_EQ(saved.size(), orlin::sim::kTemplateSize);
  EXPECT_TRUE(saved == *stored) << "the saved template differs from the module's";

  r = Orlinctl({"template", "put", "7", WindowsPath(file)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"OK"}));
  const auto written = Module().Template(7);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(*written == saved) << "the module holds another template than the file's";
}

// Ctrl-C during a slow template transfer, sent to orlinctl.exe's process group as a console
// sends it: the command ends with "Cancelled." and exit status 130, the module is reset, no
// file is written, and the next command finds the line clean.
TEST_F(WineSessionTest, CtrlCCancelsASlowTransferAndResetsTheModule) {
  const fs::path sender = fs::path(orlinctl_).parent_path().parent_path() / "tests" / "windows" /
                          "orlin_ctrl_c_sender.exe";
  if (!fs::exists(sender)) GTEST_SKIP() << "no " << sender << " in the cross build";
  const uint16_t id = Module().AddUser("Dana", false);
  ASSERT_NE(id, 0);
  // A module on a 4800-baud line: the first 4000-byte chunk takes about 8 s, in frames of 100
  // bytes (each within the 5 s wait for a frame).
  Module().SetDataFrameSize(100);
  Module().SetBaud(4800);
  const fs::path file = dir_ / "template.bin";
  const fs::path out = dir_ / "out.txt";
  const fs::path err = dir_ / "err.txt";
  PipedProcess run({loader_, sender.string(), WindowsPath(out), WindowsPath(err), orlinctl_,
                    "--port", port_, "--baud", "4800", "template", "get", std::to_string(id), "-o",
                    WindowsPath(file)});
  ASSERT_TRUE(run.Started());
  const std::string started = run.ReadLine();
  ASSERT_EQ(started.rfind("started ", 0), 0u) << started;

  // Once the module has the request for the first chunk, the transfer is under way.
  const auto frameIndex = [this](uint8_t command) {
    const std::vector<orlin::sim::HostFrame> frames = Module().ReceivedFrames();
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].id == command) return static_cast<int>(i);
    return -1;
  };
  for (size_t n = 1; frameIndex(0xA2) < 0; ++n)
    ASSERT_TRUE(Module().WaitForFrames(n, 60000)) << "no template request within 60 s";
  run.WriteLine("");  // now: Ctrl-C
  const std::string ended = run.ReadLine();
  EXPECT_EQ(ended, "exit 130");
  EXPECT_EQ(run.Wait(), 0);

  const Lines outLines = SplitLines(ReadFileText(out));
  ASSERT_FALSE(outLines.empty());
  EXPECT_EQ(outLines.back(), "Cancelled.");
  // The reset waits for the rest of the chunk, which the module sends first.
  EXPECT_EQ(SplitLines(ReadFileText(err)), Lines{"orlinctl: interrupted; resetting the module"});
  // The reset follows the chunk's request.
  const size_t request = static_cast<size_t>(frameIndex(0xA2));
  ASSERT_TRUE(Module().WaitForFrames(request + 2, 30000)) << "no frame after the template request";
  const std::vector<orlin::sim::HostFrame> frames = Module().ReceivedFrames();
  EXPECT_EQ(frames[request + 1].id, 0x10) << "the frame after the template request is no reset";
  EXPECT_FALSE(fs::exists(file)) << "a cancelled transfer wrote " << file;

  const RunResult r = Orlinctl({"--baud", "4800", "status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (Lines{"OK", "Status=Standby"}));
}

// The ports scripts/test-windows maps under HKLM\Software\Wine\Ports, as Wine documents it,
// are the machine's serial ports to a Windows program: each listed with what stands behind it.
TEST_F(WineSessionTest, PortsListsTheMappedPorts) {
  const std::vector<std::string> mapped = {Env("ORLIN_WIN_PORT"), Env("ORLIN_WIN_SPLIT_PORT")};
  if (mapped[0].empty()) GTEST_SKIP() << "ORLIN_WIN_PORT unset: no port is mapped in the prefix";
  const RunResult r = Orlinctl({"ports"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& name : mapped) {
    if (name.empty()) continue;
    const auto line = std::find_if(r.out.begin(), r.out.end(), [&name](const std::string& l) {
      return l.rfind(name + "\t", 0) == 0;
    });
    ASSERT_NE(line, r.out.end()) << name << " is not listed";
    EXPECT_GT(line->size(), name.size() + 1) << name << " is listed without a description";
  }
}

// A backup into a folder and a restore from it, the folder's name not ASCII where a UTF-8 locale
// was generated: the module gets back the templates it had.
TEST_F(WineSessionTest, BackupAndRestoreThroughAFolder) {
  const bool utf8 = UseLocale("en_US.UTF-8");
  const uint16_t ann = Module().AddUser("Ann", true);
  const uint16_t bob = Module().AddUser("Bob", false);
  const auto annTemplate = Module().Template(ann);
  const auto bobTemplate = Module().Template(bob);
  ASSERT_TRUE(annTemplate && bobTemplate);
  const fs::path folder = dir_ / (utf8 ? "Sicherung \xC3\x85sa" : "backup");
  RunResult r = Orlinctl({"backup", WindowsPath(folder)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(folder / "manifest.json"));

  Module().ClearUsers();
  r = Orlinctl({"restore", WindowsPath(folder)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Module().Users().size(), 2u);
  EXPECT_EQ(Module().Template(ann), annTemplate);
  EXPECT_EQ(Module().Template(bob), bobTemplate);
}

// Names travel in the thread's ANSI code page both ways; a name it cannot hold is refused
// before the port is opened, so that the module sees no frame.
struct CodePageCase {
  const char* locale;
  std::string typed;        // UTF-8, as the operator types it
  std::string bytes;        // what the module stores
  std::string refused;      // a name this code page cannot hold (UTF-8)
  std::string refusedChar;  // its first such character
  int codePage;
};

class WineCodePageTest : public WineSessionTest,
                         public testing::WithParamInterface<CodePageCase> {};

TEST_P(WineCodePageTest, NamesComeBackAsTypedOrAreRefused) {
  const CodePageCase& c = GetParam();
  if (!UseLocale(c.locale)) GTEST_SKIP() << c.locale << " not generated (ORLIN_WINE_LOCPATH)";
  RunResult r = Orlinctl({"enroll", "--name", c.typed});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Module().Users().size(), 1u);
  EXPECT_EQ(Module().Users()[0].name, c.bytes);
  r = Orlinctl({"info", "1"});
  EXPECT_EQ(r.out, (Lines{"OK", "UserInfo: id=1, name=" + c.typed + ", admin=0"}));
  Module().SetVerifyUser(1);
  r = Orlinctl({"verify"});
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "Verify OK: id=1, admin=0, name=" + c.typed + ", unlock=1");

  Module().ClearReceivedFrames();
  r = Orlinctl({"enroll", "--name", c.refused});
  EXPECT_EQ(r.exitCode, 64);  // EX_USAGE
  EXPECT_EQ(r.out, Lines{});
  EXPECT_EQ(
      SplitLines(r.err),
      (Lines{"orlinctl: name refused: code page " + std::to_string(c.codePage) + " cannot hold \"" +
             c.refusedChar + "\" (use only characters it holds) (see 'orlinctl help enroll')"}));
  EXPECT_EQ(Module().ReceivedFrames().size(), 0u);
  EXPECT_EQ(Module().Users().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WineCodePageTest,
    testing::Values(CodePageCase{"en_US.UTF-8", "\xC3\x85sa M\xC3\xBCller", "\xC5sa M\xFCller",
                                 "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xD0\x98", 1252},
                    CodePageCase{"ru_RU.UTF-8", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
                                 "\xC8\xE2\xE0\xED", "\xC3\x85sa", "\xC3\x85", 1251}),
    [](const testing::TestParamInfo<CodePageCase>& info) {
      return info.param.codePage == 1252 ? std::string("Cp1252") : std::string("Cp1251");
    });

TEST_F(WineSessionTest, MissingPortFailsTheOpen) {
  port_ = "COM99";
  const RunResult r = Orlinctl({"status"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, (Lines{"Open failed."}));
}

}  // namespace
