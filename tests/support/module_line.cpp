/*
 * Runs the host's serial layer against a simulated module on a pseudo-terminal. SetUp makes the
 * folder, starts the simulator and opens the port; TearDown closes the port before it stops the
 * simulator. Replug and CloseAndOpen go through the same Open, so the link hooks are installed
 * again with each new port. Waits on the module look every 5 ms and give up after 30 s.
 */
#include "module_line.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <random>

#include "commands.h"
#include "note_line.h"
#include "protocol.h"
#include "serial_link_hooks.h"
#include "serial_port.h"

namespace orlin::test {

namespace fs = std::filesystem;

sim::SimOptions ModuleLineTest::Options() const {
  sim::SimOptions options;
  options.enrollPassMs = 100;
  options.verifyMs = 100;
  options.faceStates = {1, 6, 0};
  return options;
}

void ModuleLineTest::SetUp() {
  std::random_device random;
  dir_ = fs::temp_directory_path() /
         ("orlin-reliability-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(dir_);
  simulator_ = std::make_unique<sim::PtySimulator>(Options());
  std::string error;
  ASSERT_TRUE(simulator_->Start(&error)) << error;
  Open();
}

void ModuleLineTest::TearDown() {
  SerialClose();
  // gtest calls TearDown even after a failed SetUp, so the simulator may not exist yet.
  if (simulator_) simulator_->Stop();
  CloseLink();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void ModuleLineTest::Open() {
  // Widens the path char by char, which is enough for an ASCII name such as /dev/pts/3. A failed
  // ASSERT leaves Open here, before the hooks are installed.
  const std::string& path = simulator_->PortPath();
  ASSERT_TRUE(SerialOpen(std::wstring(path.begin(), path.end()), Baud())) << SerialLastError();
  OpenLink(SerialLinkHooks(&ops::LogNote));
}

void ModuleLineTest::Replug() {
  SerialClose();
  // Faults go off before the restart, so the new line does not begin with the old ones. The same
  // simulator object is started again, not a new one.
  Module().SetFaults({});
  std::string error;
  ASSERT_TRUE(simulator_->Start(&error)) << error;
  Open();
}

void ModuleLineTest::CloseAndOpen() {
  SerialClose();
  Open();
}

std::vector<uint8_t> ModuleLineTest::Received() {
  std::vector<uint8_t> ids;
  for (const sim::HostFrame& f : Module().ReceivedFrames()) ids.push_back(f.id);
  return ids;
}

void ModuleLineTest::ExpectStatusWorks() {
  ops::LineCollector status;
  ops::GetStatus(status);
  EXPECT_EQ(status.Lines(), (Lines{L"OK", L"Status=Standby"}));
}

void ModuleLineTest::ExpectUsableAgain() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Module().Busy() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Statuses sent to a module that is still busy would prove nothing, so the check stops here.
  ASSERT_FALSE(Module().Busy());
  constexpr int kPresses = 8;
  for (int press = 1; press <= kPresses; ++press) {
    ops::LineCollector status;
    ops::GetStatus(status);
    if (status.Lines() == Lines{L"OK", L"Status=Standby"}) return;
    // A press may fail, but its lines must still be well formed. EXPECT records a breach and lets
    // the remaining presses run.
    EXPECT_TRUE(WellFormed(reliability::Command::kStatus, status.Lines())) << "press " << press;
  }
  ADD_FAILURE() << "no status worked in " << kPresses << " presses";
}

bool ModuleLineTest::WaitUntilSent(uint64_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Module().BytesSent() < bytes && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Reads the counter once more, so bytes that came just as the deadline passed still count.
  return Module().BytesSent() >= bytes;
}

std::vector<std::string> ModuleLineTest::FileNames() const {
  std::vector<std::string> names;
  // The iteration order is unspecified, so a test that compares several names must not rely on it.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  return names;
}

Bytes ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened gives no bytes,
  // the same as an empty one.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
  // Opening for output truncates, so earlier content of the file is replaced, not appended to.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

::testing::AssertionResult WellFormed(reliability::Command command, const Lines& lines,
                                      bool fileChosen) {
  const reliability::LogCheck check = reliability::CheckLines(command, lines, fileChosen);
  if (check.problem.empty()) return ::testing::AssertionSuccess();
  std::string shown;
  for (const std::wstring& line : lines) shown += "\n  " + std::string(line.begin(), line.end());
  return ::testing::AssertionFailure()
         << reliability::CommandName(command) << ": " << check.problem << shown;
}

}  // namespace orlin::test
