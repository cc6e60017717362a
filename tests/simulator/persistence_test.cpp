// The JSON user database across restarts of the simulator, and a file it cannot read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim_link.h"

namespace orlin::test {
namespace {

namespace fs = std::filesystem;

// Each test has its own directory, named after the process and the test. A restart is a second
// Start(WithDatabase()): the new simulator shares only path_ with the old one, so whatever it
// knows came from the file.
class PersistenceTest : public SimLinkTest {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orlin-sim-db-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "users.json").string();
    Start(WithDatabase());
  }
  void TearDown() override {
    // The base class finishes with the simulator first, so that the directory is not removed while
    // it may still be in use.
    SimLinkTest::TearDown();
    fs::remove_all(dir_);
  }
  sim::SimOptions WithDatabase() const {
    sim::SimOptions options = FastOptions();
    options.databasePath = path_;
    return options;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(PersistenceTest, UsersTemplatesAndTheFlagSurviveARestart) {
  uint16_t id = 0;
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, true, "Ann", 5, &id, nullptr), 0);
  // Switches duplicates on, the opposite of what the final check would find if the flag were not
  // saved.
  ASSERT_EQ(Ask(CMD_DUP_CHECK, {0x01}, 2, 300).Code(), 0);
  const Bytes replacement = sim::MakeTemplate(99, "Other");
  ASSERT_EQ(DownloadTemplate(id, replacement), 0);
  // A name of bytes above 127, as a non-ASCII code page gives them.
  const std::string accented = "Ren\xE9";
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, accented.c_str(), 5, nullptr, nullptr), 0);

  Start(WithDatabase());
  const auto users = Module().Users();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "Ann");
  EXPECT_TRUE(users[0].admin);
  EXPECT_EQ(users[0].faceTemplate, replacement);
  EXPECT_EQ(users[1].name, accented);
  EXPECT_TRUE(Module().DuplicatesAllowed());
  // The request is the id, high byte first: 00 02 is the second user. The name starts after two
  // bytes of the answer, and its four bytes fill positions 2 to 5.
  const Answer info = Ask(CMD_GET_USER_INFO, {0x00, 0x02}, 64, 200);
  EXPECT_EQ(std::string(info.data.begin() + 2, info.data.begin() + 6), accented);
}

TEST_F(PersistenceTest, DeletionsAreKept) {
  Module().AddUser("Ann", false);
  Module().AddUser("Bob", false);
  ASSERT_EQ(Ask(CMD_DEL_USER, {0x00, 0x01, 0x00}, 2, 200).Code(), 0);
  Start(WithDatabase());
  // Ann had id 1, the one in the request, so Bob alone must come back.
  ASSERT_EQ(Module().Users().size(), 1u);
  EXPECT_EQ(Module().Users()[0].name, "Bob");
  ASSERT_EQ(Ask(CMD_DEL_ALL, {0x00}, 2, 2000).Code(), 0);
  Start(WithDatabase());
  EXPECT_TRUE(Module().Users().empty());
}

TEST_F(PersistenceTest, AFileThatCannotBeReadIsNeitherServedNorOverwritten) {
  ClosePort();
  // The fixture's simulator has to go first, or it would share the file with those made in the
  // loop.
  sim_.reset();
  // In order: no JSON at all, id 0, the same id twice, a name of 43 bytes where 32 fit, and a
  // template far too short.
  const std::string cases[] = {
      "not json",
      R"({"users": [{"id": 0, "name": "x"}]})",
      R"({"users": [{"id": 1}, {"id": 1}]})",
      R"({"users": [{"id": 2, "name": "a name that is longer than thirty-two bytes"}]})",
      R"({"users": [{"id": 3, "template": "AAAA"}]})",
  };
  for (const std::string& text : cases) {
    { std::ofstream(path_, std::ios::binary) << text; }
    sim::PtySimulator simulator(WithDatabase());
    std::string error;
    EXPECT_FALSE(simulator.Start(&error)) << text;
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    // A change to the users is what could trigger a save, so one is made after the refused load to
    // show that the file keeps its text.
    simulator.Module().AddUser("Zed", false);
    EXPECT_EQ(ReadFile(path_), text);
  }
}

TEST_F(PersistenceTest, AFileWithoutTemplatesGetsTheDeterministicOnes) {
  ClosePort();
  sim_.reset();
  {
    std::ofstream(path_)
        << R"({"allow_duplicates": true, "users": [{"id": 7, "name": "Ann", "admin": true}]})";
  }
  Start(WithDatabase());
  ASSERT_EQ(Module().Users().size(), 1u);
  // The template is computed from id, name and admin flag, so a record without one gets the same
  // bytes at each load.
  EXPECT_EQ(Module().Template(7), sim::MakeTemplate(7, "Ann", true));
  EXPECT_TRUE(Module().DuplicatesAllowed());
}

}  // namespace
}  // namespace orlin::test
