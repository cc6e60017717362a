#include <gtest/gtest.h>

#include <string>

#include "protocol.h"
#include "scripted_transport.h"

namespace orlin::test {
namespace {

// The request payloads written, one per transaction (header, payload, check byte per frame).
std::vector<Bytes> Requests(const ScriptedTransport& t) {
  std::vector<Bytes> out;
  for (size_t i = 1; i < t.Writes().size(); i += 3) out.push_back(t.Writes()[i]);
  return out;
}

TEST(RunEnroll, SingleShotRequestBytes) {
  ScriptedTransport t;
  t.Arrive(Reply(CMD_ENROLL_SINGLE, 0, {0x00, 0x07, 0x01}));
  uint16_t id = 0;
  uint8_t mask = 0;
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, true, "Ann", 60, &id, &mask), 0);
  Bytes expected(35, 0);
  expected[0] = 0x01;
  expected[1] = 'A';
  expected[2] = 'n';
  expected[3] = 'n';
  expected[34] = 0x3C;
  ASSERT_EQ(Requests(t).size(), 1u);
  EXPECT_EQ(t.Writes()[0], (Bytes{0xEF, 0xAA, CMD_ENROLL_SINGLE, 0x00, 35}));
  EXPECT_EQ(Requests(t)[0], expected);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(mask, 1);
  EXPECT_EQ(EnrollDirection.load(), 0) << "single-shot leaves the direction alone";
}

TEST(RunEnroll, NameFieldRules) {
  const std::string forty(40, 'x');
  const std::string thirtyTwo(32, 'y');
  struct Case {
    const char* name;
    Bytes field;
  };
  const Case cases[] = {
      {nullptr, Bytes(32, 0)},
      {"", Bytes(32, 0)},
      {forty.c_str(), Bytes(32, 'x')},
      {thirtyTwo.c_str(), Bytes(32, 'y')},
  };
  for (const Case& c : cases) {
    ScriptedTransport t;
    t.Arrive(Reply(CMD_ENROLL_SINGLE, 0, {0, 1}));
    ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, c.name, 5, nullptr, nullptr), 0);
    const Bytes req = Requests(t)[0];
    EXPECT_EQ(Bytes(req.begin() + 1, req.begin() + 33), c.field);
    EXPECT_EQ(req[33], 0) << "direction byte follows the name field directly";
    EXPECT_EQ(req[34], 5);
  }
}

TEST(RunEnroll, TimeLimitIsLowEightBitsAndSetsTheWait) {
  // A caller's 300 arrives as 44: the wait is 44.1 s, i.e. 441 empty slices.
  ScriptedTransport t;
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "a", static_cast<uint8_t>(300), nullptr, nullptr),
            SDK_ERR_TIMEOUT);
  EXPECT_EQ(Requests(t)[0][34], 0x2C);
  EXPECT_EQ(t.SilentReads(), 441);
}

TEST(RunEnroll, SingleShotDeviceErrorsAndMissingOutputs) {
  {
    ScriptedTransport t;
    t.Arrive(Reply(CMD_ENROLL_SINGLE, DEV_FACE_ALREADY_ENROLLED));
    uint16_t id = 0;
    EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "a", 1, &id, nullptr), 10);
    EXPECT_EQ(id, 0);
  }
  {
    ScriptedTransport t;
    t.Arrive(Reply(CMD_ENROLL_SINGLE, 0, {0x01}));
    uint16_t id = 99;
    uint8_t mask = 42;
    EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "a", 1, &id, &mask), 0);
    EXPECT_EQ(id, 99) << "outputs without their bytes keep their values";
    EXPECT_EQ(mask, 42);
  }
}

struct PassReply {
  uint8_t result;
  Bytes data;
};

struct FiveCase {
  const char* what;
  std::vector<PassReply> passes;
  int expected;
  size_t transactions;
  uint16_t id;
  uint8_t mask;
};

TEST(RunEnroll, FiveDirectionOutcomes) {
  const PassReply ok{0, {0x00, 0x07, 0x1F}};
  const FiveCase cases[] = {
      {"all passes succeed", {ok, ok, ok, ok, ok}, 0, 5, 7, 0x1F},
      {"already enrolled counts as a pass",
       {ok, ok, {10, {0x00, 0x07, 0x07}}, ok, ok},
       0,
       5,
       7,
       0x1F},
      {"incomplete mask", {ok, ok, ok, ok, {0, {0x00, 0x07, 0x0F}}}, SDK_ERR_UNKNOWN, 5, 7, 0x0F},
      {"last pass without data",
       {ok, ok, ok, {0, {0x00, 0x07, 0x0E}}, {0, {}}},
       SDK_ERR_UNKNOWN,
       5,
       0xFFFF,
       0x0E},
      {"device error stops the passes", {{0, {0x00, 0x03, 0x01}}, {8, {}}}, 8, 2, 3, 0x01},
  };
  for (const FiveCase& c : cases) {
    ScriptedTransport t;
    for (const PassReply& p : c.passes) t.Arrive(Reply(CMD_ENROLL, p.result, p.data));
    uint16_t id = 0;
    uint8_t mask = 0;
    EXPECT_EQ(RunEnroll(CMD_ENROLL, false, "Bo", 10, &id, &mask), c.expected) << c.what;
    const auto requests = Requests(t);
    ASSERT_EQ(requests.size(), c.transactions) << c.what;
    for (size_t i = 0; i < requests.size(); ++i)
      EXPECT_EQ(requests[i][33], kEnrollDirections[i]) << c.what;
    EXPECT_EQ(id, c.id) << c.what;
    EXPECT_EQ(mask, c.mask) << c.what;
  }
}

uint8_t g_lastDirection = 0;
void NoteDirection(int, const uint8_t*, uint8_t direction) { g_lastDirection = direction; }

TEST(RunEnroll, NotesCarryThePassDirection) {
  ScriptedTransport t;
  NoteHook = &NoteDirection;
  const PassReply ok{0, {0x00, 0x07, 0x1F}};
  for (int i = 0; i < 2; ++i) t.Arrive(Reply(CMD_ENROLL, ok.result, ok.data));
  t.Arrive(Note({3, 0}));
  EXPECT_EQ(RunEnroll(CMD_ENROLL, false, "a", 1, nullptr, nullptr), SDK_ERR_TIMEOUT);
  EXPECT_EQ(g_lastDirection, 0x04) << "note during the third pass";
  EXPECT_EQ(EnrollDirection.load(), 0x04) << "left at the last pass started";
}

TEST(RunEnroll, CancelStopsFurtherPasses) {
  ScriptedTransport t;
  t.Arrive(Reply(CMD_ENROLL, 0, {0, 1, 1}));
  t.OnRead([&t](int) {
    if (t.ScriptSpent()) CancelFlag = 1;
  });
  EXPECT_EQ(RunEnroll(CMD_ENROLL, false, "a", 60, nullptr, nullptr), SDK_ERR_TIMEOUT);
  EXPECT_EQ(Requests(t).size(), 2u);
}

}  // namespace
}  // namespace orlin::test
