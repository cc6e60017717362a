// A module that stops answering: each command ends with its time-out line, and RESET works as
// soon as the module answers again.
#include "commands.h"
#include "fixed_prompt.h"
#include "transfers.h"
#include "protocol.h"
#include "module_line.h"

namespace orlin::reliability {
using namespace orlin::test;
namespace {

// Runs console operations against a simulated module that ignores chosen command codes. Each test
// silences some codes, expects SDK_ERR_TIMEOUT and one log line per operation, then lifts the
// faults and checks that RESET and a further command succeed.
class SilentModuleTest : public ModuleLineTest {
 protected:
  void Silence(std::set<uint8_t> commands) {
    sim::FaultSwitches faults;
    faults.silentCommands = std::move(commands);
    Module().SetFaults(faults);
  }
};

TEST_F(SilentModuleTest, EveryCommandTimesOutWithOneLineThenResetWorks) {
  const uint16_t ann = Module().AddUser("Ann", false);
  // Five codes silence six operations, because reading and setting the duplicate flag both depend
  // on CMD_DUP_CHECK.
  Silence({CMD_GET_STATUS, CMD_DUP_CHECK, CMD_DEL_USER, CMD_GET_USER_INFO, CMD_GET_ALL_USER_ID});
  const uint16_t id = ann;
  struct Case {
    Command command;
    int code;
  };
  // The braced initializers run the operations in order while the array is built, so all six have
  // finished and logged before the loop compares any code.
  const Case cases[] = {
      {Command::kStatus, ops::GetStatus(log).code},
      {Command::kGetDupFlag, ops::GetDupFlag(log).code},
      {Command::kSetDupFlag, ops::SetDupFlag(true, log).code},
      {Command::kDeleteUser, ops::DeleteUser(id, log).code},
      {Command::kGetInfo, ops::GetInfo(id, log).code},
      {Command::kListAll, ops::ListAll(log).code},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, SDK_ERR_TIMEOUT) << CommandName(c.command);
  EXPECT_EQ(log.Lines(), Lines(std::size(cases), L"SDK error: Timeout"));
  EXPECT_EQ(BusyFlag.load(), 0);
  EXPECT_EQ(Module().Users().size(), 1u);  // the delete was never carried out

  // RESET itself still reaches a module that ignores only the others.
  log.Clear();
  EXPECT_EQ(ops::Reset(log).code, 0);
  EXPECT_EQ(log.Lines(), Lines{L"OK"});
  // CMD_GET_STATUS is still silenced up to here, so the status check below has to come after this.
  Module().SetFaults({});
  ExpectStatusWorks();
}

TEST_F(SilentModuleTest, ResetUnansweredThenAnsweredOnceTheModuleIsBack) {
  Silence({CMD_RESET, CMD_GET_STATUS});
  EXPECT_EQ(ops::Reset(log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(ops::GetStatus(log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), (Lines{L"SDK error: Timeout", L"SDK error: Timeout"}));
  Module().SetFaults({});
  // Drops the two time-out lines, so that the comparison below sees RESET's line alone.
  log.Clear();
  EXPECT_EQ(ops::Reset(log).code, 0);
  EXPECT_EQ(log.Lines(), Lines{L"OK"});
  ExpectStatusWorks();
  EXPECT_EQ(CancelFlag.load(), 0);
}

TEST_F(SilentModuleTest, TemplateChunkUnansweredLeavesTheFileAlone) {
  const uint16_t ann = Module().AddUser("Ann", false);
  const Bytes old(64, 0x21);
  WriteFileBytes(Dir() / "template.bin", old);
  Silence({CMD_TEMPLATE_UPLOAD});
  ops::FixedPrompt prompt(true, Dir() / "template.bin");
  EXPECT_EQ(ops::TemplateUpload(ann, prompt, log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  // The name list would also show a temporary file left beside the target.
  EXPECT_EQ(FileNames(), std::vector<std::string>{"template.bin"});
  EXPECT_EQ(ReadFileBytes(Dir() / "template.bin"), old);
  Module().SetFaults({});
  log.Clear();
  EXPECT_EQ(ops::Reset(log).code, 0);
  // ASSERT ends the test on failure, before the file is compared with the template. The log still
  // holds RESET's OK, hence two lines below.
  ASSERT_EQ(ops::TemplateUpload(ann, prompt, log).code, 0);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"Char saved."}));
  EXPECT_EQ(ReadFileBytes(Dir() / "template.bin"), *Module().Template(ann));
}

}  // namespace
}  // namespace orlin::reliability
