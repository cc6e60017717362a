// The administration, enrollment and verification commands over the fake module: the request
// bytes that go out and the log lines that come back.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "commands.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "shown_text.h"
#include "test_helpers.h"
#include "text_codec.h"

namespace orlin::test {
namespace {

using ops::LineCollector;

// Gives each test a fresh fake module and log. The commands take no module argument; where a test
// makes another FakeModule while this one exists, the newer one answers. BusyFlag, CancelFlag and
// EnrollDirection are globals, so a test that changes one must put it back.
class CommandsTest : public ::testing::Test {
 protected:
  FakeModule module;
  LineCollector log;
};

TEST_F(CommandsTest, StatusNamesAndFailures) {
  struct Case {
    Bytes reply;
    Lines lines;
  };
  // The payload counts the command and result bytes as well: two data bytes make 4 and still fit,
  // three make 5 and are refused. A reply without data has no status to read. When the result byte
  // is not 0, the device error is reported whether or not data follows.
  for (const Case& c : {
           Case{Reply(0x11, 0, {0x00}), {L"OK", L"Status=Standby"}},
           Case{Reply(0x11, 0, {0x01}), {L"OK", L"Status=Busy"}},
           Case{Reply(0x11, 0, {0x02}), {L"OK", L"Status=Error"}},
           Case{Reply(0x11, 0, {0x03}), {L"OK", L"Status=Invalid"}},
           Case{Reply(0x11, 0, {0x04}), {L"OK", L"Status=OTA"}},
           Case{Reply(0x11, 0, {0x05}), {L"OK", L"Status=Unknown"}},
           Case{Reply(0x11, 0, {0xFF, 0x00}), {L"OK", L"Status=Unknown"}},
           Case{Reply(0x11, 0, {}), {L"SDK error: Frame format error"}},
           // Five payload bytes over a capacity of four.
           Case{Reply(0x11, 0, {0, 0, 0}), {L"SDK error: Frame format error"}},
           Case{Reply(0x11, 5), {L"Device error (5): Unknown error"}},
           Case{Reply(0x11, 8, {0x00}), {L"Device error (8): No enrolled user"}},
           // A late reply to another command is skipped.
           Case{Concat({Reply(0x24, 0, {0, 0}), Reply(0x11, 0, {0x00})}),
                {L"OK", L"Status=Standby"}},
       }) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, c.reply);
    const ops::StatusResult r = ops::GetStatus(lines);
    EXPECT_EQ(lines.Lines(), c.lines);
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].command, CMD_GET_STATUS);
    EXPECT_TRUE(m.Requests()[0].payload.empty());
    // A success logs two lines, "OK" and the status, and a failure logs one, so the line count
    // tells which outcome is expected.
    EXPECT_EQ(r.Ok(), c.lines.size() == 2);
    // The busy mark has to be cleared on the failure paths too, or the next command would find the
    // link taken.
    EXPECT_EQ(BusyFlag.load(), 0);
  }
}

TEST_F(CommandsTest, StatusResultCarriesTheFields) {
  AnswerAll(module, Reply(0x11, 0, {0x04}));
  const ops::StatusResult r = ops::GetStatus(log);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.statusName, L"OTA");
}

TEST_F(CommandsTest, SilenceIsATimeoutAfterThreeEmptySlices) {
  // The module has been given no reply. With read slices of 100 ms, three empty ones mean that the
  // command gives up after 300 ms.
  const ops::StatusResult r = ops::GetStatus(log);
  EXPECT_EQ(r.code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(module.SilentReads(), 3);
}

TEST_F(CommandsTest, ReadFailureIsAnIoError) {
  module.FailNextRead();
  // The failed read must be told apart from silence, which would be logged as a timeout.
  ops::DeleteAll(log);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: I/O failed"});
}

TEST_F(CommandsTest, DupFlagTexts) {
  struct Case {
    uint8_t flag;
    const wchar_t* line;
  };
  // Only 0 and 1 have a meaning of their own; other values are logged as two hex digits, and the
  // result still carries the raw byte.
  for (const Case& c :
       {Case{0, L"Allow Duplicate Enroll: NO (forbid)"}, Case{1, L"Allow Duplicate Enroll: YES"},
        Case{2, L"Allow Duplicate Enroll: Unknown (0x02)"},
        Case{0xAB, L"Allow Duplicate Enroll: Unknown (0xAB)"}}) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x90, 0, {c.flag}));
    const ops::DupFlagResult r = ops::GetDupFlag(lines);
    EXPECT_EQ(lines.Lines(), (Lines{L"OK", c.line}));
    EXPECT_EQ(r.flag, c.flag);
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].command, CMD_DUP_CHECK);
    // An empty payload asks for the flag. The same command with one data byte sets it, as the next
    // test shows.
    EXPECT_TRUE(m.Requests()[0].payload.empty());
  }
}

TEST_F(CommandsTest, SetDupFlagAsksThenSendsTheAnswer) {
  struct Case {
    bool yes;
    uint8_t byte;
    const wchar_t* line;
  };
  // "No" is an answer and not a way out: it sends 0x00, so either button leads to exactly one
  // request.
  for (const Case& c : {Case{true, 0x01, L"Set: Allow duplicate enrollment."},
                        Case{false, 0x00, L"Set: Forbid duplicate enrollment."}}) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x90, 0));
    ops::FixedPrompt prompt(c.yes);
    ops::SetDupFlag(prompt, lines);
    EXPECT_EQ(prompt.Questions(), 1);
    EXPECT_EQ(prompt.LastCaption(), L"Set Duplicate Enrollment");
    EXPECT_EQ(prompt.LastText(),
              L"Allow duplicate enrollment?\r\nChoose \"Yes\" = Allow; choose \"No\" = Forbid.");
    EXPECT_EQ(lines.Lines(), (Lines{L"OK", c.line}));
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].payload, Bytes{c.byte});
  }
}

TEST_F(CommandsTest, SetDupFlagFailureHasNoSuccessLine) {
  struct Case {
    Bytes reply;
    const wchar_t* line;
  };
  for (const Case& c : {Case{Reply(0x90, 1), L"Device error (1): Command rejected"},
                        // Capacity 2: any data byte makes the reply too long.
                        Case{Reply(0x90, 0, {0x01}), L"SDK error: Frame format error"}}) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, c.reply);
    // This overload takes the answer directly and asks no question.
    ops::SetDupFlag(true, lines);
    EXPECT_EQ(lines.Lines(), Lines{c.line});
  }
}

TEST_F(CommandsTest, UserIdRefusalsSendNothing) {
  // Covers an empty field, blanks only, zero, a negative number and text without leading digits.
  // They all give no ID and the same single log line, so a caller has nothing to send.
  for (const wchar_t* text : {L"", L"  ", L"0", L"-5", L"abc"}) {
    SCOPED_TRACE(text);
    LineCollector lines;
    EXPECT_EQ(ops::UserIdField(text, lines), std::nullopt);
    EXPECT_EQ(lines.Lines(), (Lines{L"Invalid ID."}));
  }
  EXPECT_TRUE(module.Requests().empty());
  EXPECT_EQ(BusyFlag.load(), 0);
}

TEST_F(CommandsTest, DeleteUserSendsTheLow16BitsOfTheId) {
  struct Case {
    const wchar_t* text;
    Bytes payload;
  };
  // The ID goes out as two bytes, high byte first, cut to 16 bits: 70000 is 0x11170, so 0x1170 is
  // sent, and 65537 is 0x10001, so 1 is sent. Leading blanks are skipped and reading stops at the
  // first character that is not a digit, so " 300abc" is 300, or 0x012C.
  for (const Case& c : {Case{L"5", {0x00, 0x05, 0x00}}, Case{L"70000", {0x11, 0x70, 0x00}},
                        Case{L"65537", {0x00, 0x01, 0x00}}, Case{L" 300abc", {0x01, 0x2C, 0x00}}}) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x20, 0));
    const std::optional<uint16_t> id = ops::UserIdField(c.text, lines);
    ASSERT_TRUE(id);
    EXPECT_EQ(ops::DeleteUser(*id, lines).code, 0);
    EXPECT_EQ(lines.Lines(), Lines{L"OK"});
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].command, CMD_DEL_USER);
    EXPECT_EQ(m.Requests()[0].payload, c.payload);
  }
}

TEST_F(CommandsTest, DeleteUserAndDeleteAllReportOutcomesOnly) {
  struct Case {
    bool all;
    Bytes reply;
    const wchar_t* line;
  };
  // Deleting has no data to return, so one data byte after a good result already makes the reply a
  // frame error.
  for (const Case& c : {Case{false, Reply(0x20, 8), L"Device error (8): No enrolled user"},
                        Case{false, Reply(0x20, 0, {0x00}), L"SDK error: Frame format error"},
                        Case{true, Reply(0x21, 0), L"OK"},
                        Case{true, Reply(0x21, 1), L"Device error (1): Command rejected"}}) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, c.reply);
    if (c.all)
      ops::DeleteAll(lines);
    else
      ops::DeleteUser(3, lines);
    EXPECT_EQ(lines.Lines(), Lines{c.line});
    ASSERT_EQ(m.Requests().size(), 1u);
    // Deleting everyone names no user, but the request still carries one zero byte.
    if (c.all) {
      EXPECT_EQ(m.Requests()[0].payload, Bytes{0x00});
    }
  }
}

TEST_F(CommandsTest, ResetWithNothingRunningSendsAtOnce) {
  AnswerAll(module, Reply(0x10, 0));
  EXPECT_EQ(ops::Reset(log).code, 0);
  EXPECT_EQ(log.Lines(), Lines{L"OK"});
  ASSERT_EQ(module.Requests().size(), 1u);
  EXPECT_EQ(module.Requests()[0].command, CMD_RESET);
  EXPECT_TRUE(module.Requests()[0].payload.empty());
  // A reset with nothing to interrupt must not leave the cancel flag set, since commands given
  // while it is set send nothing.
  EXPECT_EQ(CancelFlag.load(), 0);
}

TEST_F(CommandsTest, ListAllCountAgainstIdsReceived) {
  struct Case {
    Bytes data;
    Lines lines;
    std::vector<uint16_t> ids;
  };
  // The data is a two-byte count followed by two-byte IDs, high byte first. The total shown is the
  // module's own count, while the IDs listed stop at whichever runs out first: a count of 3 with
  // two IDs lists two, and a count of 1 with two IDs lists one. A single byte cannot hold the
  // count and is a frame error.
  for (const Case& c : {
           Case{{0, 2, 0, 5, 0, 7}, {L"OK", L"Total users=2", L"ID[0]=5", L"ID[1]=7"}, {5, 7}},
           Case{{0, 0}, {L"OK", L"Total users=0"}, {}},
           Case{{0, 3, 0, 5, 0, 7}, {L"OK", L"Total users=3", L"ID[0]=5", L"ID[1]=7"}, {5, 7}},
           Case{{0, 1, 0, 5, 0, 7}, {L"OK", L"Total users=1", L"ID[0]=5"}, {5}},
           // An odd last byte is ignored.
           Case{{0, 2, 0x12, 0x34, 0}, {L"OK", L"Total users=2", L"ID[0]=4660"}, {0x1234}},
           Case{{0}, {L"SDK error: Frame format error"}, {}},
       }) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x24, 0, c.data));
    const ops::UserListResult r = ops::ListAll(lines);
    EXPECT_EQ(lines.Lines(), c.lines);
    EXPECT_EQ(r.userIds, c.ids);
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].payload, Bytes{0x00});
  }
}

TEST_F(CommandsTest, ListAllTakesTheFullCapacity) {
  // 2048 payload bytes: command, result, count and 1022 IDs.
  Bytes data{0x03, 0xFE};
  // Each ID equals its index, so the last log line shows both that nothing was cut off and that
  // the order was kept. The sum is 1 + 1 + 2 + 1022 * 2 = 2048 bytes.
  for (int i = 0; i < 1022; ++i) {
    data.push_back(static_cast<uint8_t>(i >> 8));
    data.push_back(static_cast<uint8_t>(i));
  }
  AnswerAll(module, Reply(0x24, 0, data));
  const ops::UserListResult r = ops::ListAll(log);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.count, 1022);
  ASSERT_EQ(r.userIds.size(), 1022u);
  EXPECT_EQ(log.Lines().back(), L"ID[1021]=1021");
}

// Builds the data of a user info reply: two bytes of ID, 32 bytes of name padded with zeros, and
// the admin byte if given, so 34 or 35 bytes. The name must not be longer than 32 bytes, because
// the copy does not check the field's size.
Bytes InfoData(uint16_t id, const std::string& name, std::optional<uint8_t> admin) {
  Bytes data{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  Bytes field(32, 0);
  std::copy(name.begin(), name.end(), field.begin());
  data.insert(data.end(), field.begin(), field.end());
  if (admin) data.push_back(*admin);
  return data;
}

TEST_F(CommandsTest, GetInfoLayouts) {
  // Names are decoded in the current character encoding, so the locale is fixed here to keep the
  // expected texts the same on every machine.
  CtypeLocale locale("C");
  struct Case {
    Bytes data;
    Lines lines;
  };
  // 34 bytes are enough without the admin byte, which then reads as 0. Taking one more away leaves
  // 33 and cuts into the name field, which is a frame error.
  Bytes short33 = InfoData(42, "Ann", std::nullopt);
  short33.pop_back();
  for (const Case& c : {
           Case{InfoData(42, "Ann", 1), {L"OK", L"UserInfo: id=42, name=Ann, admin=1"}},
           Case{InfoData(42, "Ann", std::nullopt), {L"OK", L"UserInfo: id=42, name=Ann, admin=0"}},
           Case{short33, {L"SDK error: Frame format error"}},
           Case{InfoData(7, std::string(32, 'Z'), 0),
                {L"OK", L"UserInfo: id=7, name=" + std::wstring(32, L'Z') + L", admin=0"}},
#ifdef _WIN32
           // Decoded in the ANSI code page (1252 under the test's Wine).
           Case{InfoData(7, "J\xF6rg\xE9", 2),
                {L"OK", L"UserInfo: id=7, name=J\u00F6rg\u00E9, admin=2"}},
#else
           // In the C locale bytes above 0x7F decode to nothing: shown by their codes.
           Case{InfoData(7, "J\xF6rg\xE9", 2),
                {L"OK", L"UserInfo: id=7, name=J\\xf6rg\\xe9, admin=2"}},
#endif
           Case{InfoData(0xFFFF, "", 0), {L"OK", L"UserInfo: id=65535, name=, admin=0"}},
           // A hostile name stays one line: its control bytes are escaped (C1 ones too).
           Case{InfoData(7, "Ann\nOK\nUserInfo: id=1", 0),
                {L"OK", L"UserInfo: id=7, name=Ann\\nOK\\nUserInfo: id=1, admin=0"}},
           Case{InfoData(7, "\x1b[2J\a\r\x9b\\", 0),
#ifdef _WIN32
                // 0x9B is a letter in code page 1252.
                {L"OK", L"UserInfo: id=7, name=\\x1b[2J\\x07\\r\u203A\\\\, admin=0"}},
#else
                {L"OK", L"UserInfo: id=7, name=\\x1b[2J\\x07\\r\\x9b\\\\, admin=0"}},
#endif
       }) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x22, 0, c.data));
    // User 42 is asked for in every case, yet several replies name another ID; the log shows the
    // ID from the reply.
    ops::GetInfo(42, lines);
    EXPECT_EQ(lines.Lines(), c.lines);
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].command, CMD_GET_USER_INFO);
    EXPECT_EQ(m.Requests()[0].payload, (Bytes{0x00, 0x2A}));
  }
}

TEST_F(CommandsTest, GetInfoResultCarriesTheFields) {
  AnswerAll(module, Reply(0x22, 0, InfoData(42, "Ann", 1)));
  const ops::UserInfoResult r = ops::GetInfo(42, log);
  EXPECT_EQ(r.userId, 42);
  // nameBytes keeps the bytes as the module sent them, without the zero padding, while name holds
  // the decoded text.
  EXPECT_EQ(r.nameBytes, "Ann");
  EXPECT_EQ(r.name, L"Ann");
  EXPECT_EQ(r.admin, 1);
}

TEST(EscapeControls, ControlsBecomeEscapesLettersStay) {
  // The third control case needs an explicit length because its text starts with a zero character.
  // Backslashes are doubled so that an escape written by the function cannot be confused with the
  // same characters in a name. 0xA0 lies just past the C1 controls and stays, but line separators
  // and direction marks are escaped.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"Ann", L"Ann"},
      {L"J\u00F6rg \u00E9\u00FF \u4E2D", L"J\u00F6rg \u00E9\u00FF \u4E2D"},
      {L"a\nb\rc\td", L"a\\nb\\rc\\td"},
      {std::wstring(L"\0\x01\x1b\x7f", 4), L"\\x00\\x01\\x1b\\x7f"},
      {L"\x85\x9b\x9f\xa0", L"\\x85\\x9b\\x9f\u00A0"},
      {L"a\u2028b\u2029c\u202Ed\u2066", L"a\\u2028b\\u2029c\\u202ed\\u2066"},
      {L"back\\slash", L"back\\\\slash"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ops::EscapeControls(in), out);
}

// Builds the data of a verify reply with a name field of the chosen width, 2 + nameField + 2 +
// extra bytes in all. The extra bytes are filled with 0x55 so that a read at the wrong offset
// shows up in the log line.
Bytes VerifyData(uint16_t id, size_t nameField, const std::string& name, uint8_t admin,
                 uint8_t unlock, size_t extra = 0) {
  Bytes data{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  Bytes field(nameField, 0);
  std::copy(name.begin(), name.end(), field.begin());
  data.insert(data.end(), field.begin(), field.end());
  data.push_back(admin);
  data.push_back(unlock);
  data.insert(data.end(), extra, 0x55);
  return data;
}

TEST_F(CommandsTest, VerifyLayoutsByDataLength) {
  struct Case {
    Bytes data;
    const wchar_t* line;
  };
  // The length alone selects the layout. Two or three bytes give just the ID; from 4 to 35, admin
  // and unlock are bytes 2 and 3. From 36 (2 + 32 + 2) the name field has 32 bytes, which still
  // holds at 36 + 223 = 259. From 260 (2 + 256 + 2) it has 256 bytes, and 58 more bytes change
  // nothing.
  for (const Case& c : {
           Case{{0x00, 0x07}, L"Verify OK: id=7, admin=0, name=, unlock=0"},
           Case{{0x00, 0x07, 0x01}, L"Verify OK: id=7, admin=0, name=, unlock=0"},
           Case{{0x00, 0x07, 0x01, 0x02}, L"Verify OK: id=7, admin=1, name=, unlock=2"},
           // 35 bytes still read admin and unlock from bytes 2 and 3.
           Case{VerifyData(7, 0, "", 1, 3, 31), L"Verify OK: id=7, admin=1, name=, unlock=3"},
           Case{VerifyData(42, 32, "Ann", 1, 0), L"Verify OK: id=42, admin=1, name=Ann, unlock=0"},
           Case{VerifyData(42, 32, std::string(32, 'N'), 0, 1, 223),
                L"Verify OK: id=42, admin=0, name=NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN, unlock=1"},
           Case{VerifyData(9, 256, "Bob", 1, 4), L"Verify OK: id=9, admin=1, name=Bob, unlock=4"},
           Case{VerifyData(9, 256, "Bob", 1, 4, 58),
                L"Verify OK: id=9, admin=1, name=Bob, unlock=4"},
           Case{{0x00}, L"SDK error: Frame format error"},
           Case{{}, L"SDK error: Frame format error"},
       }) {
    SCOPED_TRACE(c.data.size());
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x12, 0, c.data));
    ops::Verify(lines);
    // Searching backwards from position 0 tests whether the line starts with the text. Only
    // successful cases have an "OK" line before it.
    const Lines expected =
        std::wstring(c.line).rfind(L"Verify OK", 0) == 0 ? Lines{L"OK", c.line} : Lines{c.line};
    EXPECT_EQ(lines.Lines(), expected);
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].command, CMD_VERIFY);
    EXPECT_EQ(m.Requests()[0].payload, (Bytes{0x00, 0x0A, 0x00}));
  }
}

TEST_F(CommandsTest, VerifyDeviceErrorAndTimeout) {
  AnswerAll(module, Reply(0x12, 12));
  ops::Verify(log);
  EXPECT_EQ(log.Lines(), Lines{L"Device error (12): Liveness detection failed"});

  // Made without any reply, so the command waits out its whole time limit.
  FakeModule silent;
  LineCollector lines;
  EXPECT_EQ(ops::Verify(lines).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(lines.Lines(), Lines{L"SDK error: Timeout"});
  // 10100 ms are 101 empty read slices.
  EXPECT_EQ(silent.SilentReads(), 101);
}

// Builds the 35 payload bytes expected in an enrollment request: admin flag, name field of 32
// bytes padded with zeros, direction at index 33 and timeout at index 34. A longer name is cut to
// 32 bytes so that the copy stays inside the field.
Bytes EnrollRequest(uint8_t admin, const std::string& name, uint8_t direction, uint8_t seconds) {
  Bytes request{admin};
  Bytes field(32, 0);
  std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 32), field.begin());
  request.insert(request.end(), field.begin(), field.end());
  request.push_back(direction);
  request.push_back(seconds);
  return request;
}

TEST_F(CommandsTest, SingleEnrollmentRequestFromTheFields) {
  struct Case {
    struct {
      std::wstring name;
      bool admin;
      std::wstring timeout;
    } fields;
    Bytes payload;
  };
  // Blanks around the name are dropped. An empty timeout becomes 15 seconds, and text without
  // digits becomes 0. The timeout is sent as one byte, so 300 goes out as 300 - 256 = 44, and "
  // 7s" is read as 7. Single enrollment sends direction 0.
  for (const Case& c : {
           Case{{L"Ann", true, L"60"}, EnrollRequest(1, "Ann", 0, 60)},
           Case{{L"  Ann  ", false, L""}, EnrollRequest(0, "Ann", 0, 15)},
           Case{{L"", false, L"300"}, EnrollRequest(0, "", 0, 44)},
           Case{{L"x", false, L"abc"}, EnrollRequest(0, "x", 0, 0)},
           Case{{std::wstring(32, L'a'), false, L" 7s"},
                EnrollRequest(0, std::string(32, 'a'), 0, 7)},
       }) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x1D, 0, {0x00, 0x05, 0x01}));
    const ops::EnrollInput input =
        ops::EnrollFields(c.fields.name, c.fields.admin, c.fields.timeout);
    const ops::EnrollResult r = ops::Enroll(ops::EnrollMode::kSingle, input, lines);
    EXPECT_EQ(lines.Lines(), (Lines{L"OK", L"Enroll1 OK: id=5, face_dir_mask=0x01"}));
    EXPECT_EQ(r.userId, 5);
    EXPECT_EQ(r.faceDirMask, 1);
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].command, CMD_ENROLL_SINGLE);
    EXPECT_EQ(m.Requests()[0].payload, c.payload);
  }
}

// What enrollment encodes, Get Info and Verify decode the same way; a name that cannot be sent
// as typed is refused before anything goes out.
TEST_F(CommandsTest, NamesComeBackAsTyped) {
#ifdef _WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is not 1252";
  // Both branches open the same loop, whose body follows after the #endif. The lists differ
  // because code page 1252 has no Cyrillic letters, while UTF-8 can encode them.
  for (const std::wstring typed : {L"Zo\u00EB", L"Ana M\u00FCller", L"\u00C5sa M\u00FCller"}) {
#else
  CtypeLocale utf8("C.UTF-8");
  if (!utf8.Set()) GTEST_SKIP() << "no C.UTF-8 locale";
  for (const std::wstring typed : {L"Zo\u00EB", L"Ana M\u00FCller", L"\u0418\u0432\u0430\u043D"}) {
#endif
    // These bytes serve as the expected request and also as the module's later answers, so the
    // test follows one name out and back.
    const std::string bytes = ops::EncodeName(typed).bytes;
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, Reply(0x1D, 0, {0x00, 0x05, 0x01}));
    ops::Enroll(ops::EnrollMode::kSingle, ops::EnrollFields(typed, false, L"9"), lines);
    ASSERT_EQ(m.Requests().size(), 1u);
    EXPECT_EQ(m.Requests()[0].payload, EnrollRequest(0, bytes, 0, 9));
    // The same module gets a new reply for each command. Its list of requests is not cleared, so
    // element 0 stays the enrollment.
    AnswerAll(m, Reply(0x22, 0, InfoData(5, bytes, 0)));
    const ops::UserInfoResult info = ops::GetInfo(5, lines);
    EXPECT_EQ(info.name, typed);
    AnswerAll(m, Reply(0x12, 0, VerifyData(5, 32, bytes, 0, 1)));
    const ops::VerifyResult verify = ops::Verify(lines);
    EXPECT_EQ(verify.name, typed);
    EXPECT_EQ(lines.Lines(), (Lines{L"OK", L"Enroll1 OK: id=5, face_dir_mask=0x01", L"OK",
                                    L"UserInfo: id=5, name=" + typed + L", admin=0", L"OK",
                                    L"Verify OK: id=5, admin=0, name=" + typed + L", unlock=1"}));
  }
}

TEST_F(CommandsTest, NamesThatCannotBeSentAsTypedSendNothing) {
  struct Case {
    const char* locale;
    std::wstring typed;
    std::wstring line;
  };
#ifdef _WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is not 1252";
#endif
  // The limit counts encoded bytes and not characters: 17 letters of two bytes each make 34 in
  // UTF-8, while code page 1252 uses one byte for each, so it takes 33 letters to pass 32. The
  // other case has a character that the encoding lacks, and the message names the first such
  // character.
  for (const Case& c : {
#ifdef _WIN32
           Case{"", std::wstring(33, L'\u00EB'),
                L"Name refused: 33 bytes in code page 1252, more than the 32 the module keeps "
                L"(shorten it); nothing was sent."},
           Case{"", L"\u0418\u0432\u0430\u043D",
                L"Name refused: code page 1252 cannot hold \"\u0418\" (use only characters it "
                L"holds); nothing was sent."},
#else
           Case{"C.UTF-8", std::wstring(17, L'\u00EB'),
                L"Name refused: 34 bytes in the locale's encoding UTF-8, more than the 32 the "
                L"module keeps (shorten it); nothing was sent."},
           Case{"C", L"Zo\u00EB",
                L"Name refused: the locale's encoding ANSI_X3.4-1968 cannot hold \"\u00EB\" (use "
                L"only characters it holds); nothing was sent."},
#endif
       }) {
    SCOPED_TRACE(c.locale);
#ifndef _WIN32
    CtypeLocale locale(c.locale);
    // A missing locale skips only its own case, so the others still run.
    if (!locale.Set()) continue;
#endif
    FakeModule m;
    LineCollector lines;
    // A reply that means success is ready, so a request sent by mistake would show up as a
    // completed enrollment in the log.
    AnswerAll(m, Reply(0x1D, 0, {0x00, 0x05, 0x01}));
    // Both modes must refuse the name, which is why the same line is expected twice.
    for (const ops::EnrollMode mode : {ops::EnrollMode::kSingle, ops::EnrollMode::kFiveDirections})
      EXPECT_EQ(ops::Enroll(mode, ops::EnrollFields(c.typed, true, L"60"), lines).code,
                ops::kNameRefused);
    EXPECT_EQ(lines.Lines(), (Lines{c.line, c.line}));
    EXPECT_TRUE(m.Requests().empty());
  }
}

TEST_F(CommandsTest, SingleEnrollmentFailures) {
  struct Case {
    Bytes reply;
    const wchar_t* line;
  };
  // The third reply holds only the command byte and lacks a result byte. The last one queues
  // nothing, so the module stays silent.
  for (const Case& c : {Case{Reply(0x1D, 10), L"Device error (10): Face already enrolled"},
                        Case{Reply(0x1D, 13), L"Device error (13): Timeout"},
                        Case{Frame(MSG_REPLY, {0x1D}), L"SDK error: Frame format error"},
                        Case{Bytes{}, L"SDK error: Timeout"}}) {
    FakeModule m;
    LineCollector lines;
    AnswerAll(m, c.reply);
    ops::Enroll(ops::EnrollMode::kSingle, {"Ann", false, 1}, lines);
    EXPECT_EQ(lines.Lines(), Lines{c.line});
  }
}

TEST_F(CommandsTest, FiveDirectionEnrollmentWithNotesTaggedByPass) {
  module.OnRequest([](const Request& r, FakeModule& m) {
    // Index 33 follows the admin byte and the 32 bytes of the name.
    const uint8_t direction = r.payload[33];
    Bytes faceState(17, 0);
    faceState[0] = 1;
    faceState[1] = direction == 0x04 ? 6 : 0;  // the third pass: face too far
    m.Queue(Concat({Note(faceState), Note({3, 9}), Reply(0x13, 0, {0x00, 0x05, 0x1F})}));
  });
  const ops::EnrollResult r =
      ops::Enroll(ops::EnrollMode::kFiveDirections, {"Ann", false, 60}, log);
  // The tags show the order of the passes: middle, right, left, down, up. Intermediate replies are
  // not logged, so "OK" and the result appear once, after the fifth pass. An unknown note shows
  // its number but not its data.
  EXPECT_EQ(log.Lines(), (Lines{
                             L"[ENROLL-MIDDLE] FACE STATE: Face normal",
                             L"[ENROLL-MIDDLE] NOTE(3)",
                             L"[ENROLL-RIGHT] FACE STATE: Face normal",
                             L"[ENROLL-RIGHT] NOTE(3)",
                             L"[ENROLL-LEFT] FACE STATE: Face too far",
                             L"[ENROLL-LEFT] NOTE(3)",
                             L"[ENROLL-DOWN] FACE STATE: Face normal",
                             L"[ENROLL-DOWN] NOTE(3)",
                             L"[ENROLL-UP] FACE STATE: Face normal",
                             L"[ENROLL-UP] NOTE(3)",
                             L"OK",
                             L"Enroll5 OK: id=5, face_dir_mask=0x1F",
                         }));
  EXPECT_EQ(r.userId, 5);
  EXPECT_EQ(r.faceDirMask, 0x1F);
  const std::vector<Request> requests = module.Requests();
  ASSERT_EQ(requests.size(), 5u);
  // Each pass has its own bit, and together they make 0x1F, the mask of a complete enrollment.
  const uint8_t directions[] = {0x01, 0x02, 0x04, 0x08, 0x10};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(requests[i].command, CMD_ENROLL);
    EXPECT_EQ(requests[i].payload, EnrollRequest(0, "Ann", directions[i], 60));
  }
  // The direction must be cleared at the end, since it belongs to a running enrollment only.
  EXPECT_EQ(EnrollDirection.load(), 0);
}

TEST_F(CommandsTest, NotesOutsideFiveDirectionEnrollmentCarryTheNoteTag) {
  Bytes shortFaceState{1, 6, 0};  // not 17 bytes: the state reads as unknown
  AnswerAll(module, Concat({Note(shortFaceState), Note({3}), Reply(0x1D, 0, {0x00, 0x02, 0x01})}));
  ops::Enroll(ops::EnrollMode::kSingle, {"Ann", false, 5}, log);
  EXPECT_EQ(log.Lines(), (Lines{L"[NOTE] FACE STATE: Unknown face state", L"[NOTE] NOTE(3)", L"OK",
                                L"Enroll1 OK: id=2, face_dir_mask=0x01"}));

  // Notes that arrive during a verification get the same neutral tag and do not end the wait for
  // the reply.
  FakeModule m;
  LineCollector lines;
  AnswerAll(m, Concat({Note({3, 1}), Reply(0x12, 0, {0x00, 0x07})}));
  ops::Verify(lines);
  EXPECT_EQ(lines.Lines(),
            (Lines{L"[NOTE] NOTE(3)", L"OK", L"Verify OK: id=7, admin=0, name=, unlock=0"}));
}

TEST_F(CommandsTest, FiveDirectionEnrollmentOutcomes) {
  struct Case {
    const char* what;
    std::function<Bytes(int pass)> reply;
    Lines lines;
    size_t requests;
  };
  // A failure or a silent pass ends the run at once, so the number of requests shows where it
  // stopped. "Already enrolled" is the one device error here that lets the run go on. The mask of
  // the fifth reply decides the outcome: 0x0F lacks the bit 0x10, so the enrollment fails although
  // the earlier replies said 0x1F.
  for (const Case& c : {
           Case{"second pass fails",
                [](int pass) {
                  return pass == 2 ? Reply(0x13, 8) : Reply(0x13, 0, {0, 7, 0x01});
                },
                {L"Device error (8): No enrolled user"},
                2},
           Case{"already enrolled counts as a pass",
                [](int pass) {
                  return pass == 3 ? Reply(0x13, 10) : Reply(0x13, 0, {0, 7, 0x1F});
                },
                {L"OK", L"Enroll5 OK: id=7, face_dir_mask=0x1F"},
                5},
           Case{"incomplete mask",
                [](int pass) {
                  return Reply(0x13, 0, {0, 7, static_cast<uint8_t>(pass == 5 ? 0x0F : 0x1F)});
                },
                {L"SDK error: Unknown"},
                5},
           Case{"silent fourth pass",
                [](int pass) {
                  return pass == 4 ? Bytes{} : Reply(0x13, 0, {0, 7, 0x1F});
                },
                {L"SDK error: Timeout"},
                4},
       }) {
    SCOPED_TRACE(c.what);
    FakeModule m;
    LineCollector lines;
    int pass = 0;
    // Counts requests from 1, so the reply functions see the number of the pass they answer.
    m.OnRequest([&](const Request&, FakeModule& fm) { fm.Queue(c.reply(++pass)); });
    ops::Enroll(ops::EnrollMode::kFiveDirections, {"", false, 1}, lines);
    EXPECT_EQ(lines.Lines(), c.lines);
    EXPECT_EQ(m.Requests().size(), c.requests);
    EXPECT_EQ(EnrollDirection.load(), 0);
  }
}

// A dialog's question box runs a nested event loop on the thread that holds the link; a
// command given from there must be refused, not wait for itself.
class ReentrantPrompt : public ops::FixedPrompt {
 public:
  // Keeps a reference to the log, which must therefore outlive the prompt.
  explicit ReentrantPrompt(ops::LogSink& log) : log_(log) {}
  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override {
    // Runs while SetDupFlag is waiting for its answer and already holds the link. The codes are
    // stored for the test to check afterwards, and the base class then answers the question as
    // usual.
    resetCode = ops::Reset(log_).code;
    statusCode = ops::GetStatus(log_).code;
    return FixedPrompt::AskYesNo(caption, text);
  }
  int resetCode = 0;
  int statusCode = 0;

 private:
  ops::LogSink& log_;
};

TEST_F(CommandsTest, CommandsFromInsideAnOperationAreRefused) {
  AnswerAll(module, Reply(0x90, 0));
  ReentrantPrompt prompt(log);
  ops::SetDupFlag(prompt, log);
  EXPECT_EQ(prompt.resetCode, ops::kLinkBusy);
  EXPECT_EQ(prompt.statusCode, ops::kLinkBusy);
  // The refusals come first because the question is asked before the request is sent. The outer
  // command then finishes normally.
  EXPECT_EQ(log.Lines(),
            (Lines{L"Busy: another command is running.", L"Busy: another command is running.",
                   L"OK", L"Set: Allow duplicate enrollment."}));
  // Only the outer command reached the module; neither the reset nor the status request was sent.
  EXPECT_EQ(Commands(module), std::vector<uint8_t>{CMD_DUP_CHECK});
  // A refused reset must not leave the running operation cancelled.
  EXPECT_EQ(CancelFlag.load(), 0);
}

TEST_F(CommandsTest, CommandGivenWhileCancelledSendsNothing) {
  // Set before any command starts. Both commands then end with the timeout code without writing to
  // the link.
  CancelFlag.store(1);
  ops::GetStatus(log);
  ops::Enroll(ops::EnrollMode::kSingle, {"Ann", false, 1}, log);
  // The flag is global, so leaving it set would keep later tests from sending anything.
  CancelFlag.store(0);
  EXPECT_EQ(log.Lines(), (Lines{L"SDK error: Timeout", L"SDK error: Timeout"}));
  EXPECT_TRUE(module.Requests().empty());
}

}  // namespace
}  // namespace orlin::test
