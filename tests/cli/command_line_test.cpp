/*
 * Checks how the parser turns native argument strings, plus an optional port from the environment,
 * into either an Invocation or a usage error with a message and a help topic. Lines that should be
 * accepted mostly go through Parsed, which unwraps the invocation. The help and error tables call
 * ParseCommandLine directly, because they look at the whole ParseResult. Port names such as x are
 * just non-empty text here, and the tests share no state, so they can run in any order.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include "native_args.h"

namespace orlin::cli {
namespace {

using test::Args;
using test::Native;

// A refused line is reported here but does not stop the test: ASSERT_ macros cannot be used in a
// function that returns a value. The default Invocation handed back lets the caller's comparisons
// run on without dereferencing an empty optional.
Invocation Parsed(std::initializer_list<std::string_view> args,
                  std::optional<NativeString> environmentPort = std::nullopt) {
  const ParseResult r = ParseCommandLine(Args(args), environmentPort);
  EXPECT_FALSE(r.error) << (r.error ? UsageLine(*r.error) : "");
  EXPECT_TRUE(r.invocation);
  return r.invocation.value_or(Invocation{});
}

// One request in four spellings: separate values, short options, values joined by "=", and values
// glued to the short letter. Options may stand on either side of the command, and all four must
// fill the same fields.
TEST(CommandLine, GlobalOptionsBeforeOrAfterTheCommand) {
  for (const auto& args :
       {Args({"--port", "ttyUSB0", "--baud", "9600", "--json", "--trace", "status"}),
        Args({"status", "-p", "ttyUSB0", "-b", "9600", "--json", "--trace"}),
        Args({"--port=ttyUSB0", "status", "--baud=9600", "--trace", "--json"}),
        Args({"-pttyUSB0", "-b9600", "--json", "--trace", "status"})}) {
    const ParseResult r = ParseCommandLine(args, std::nullopt);
    // The streamed text is evaluated only when the assertion fails, so the error is dereferenced
    // only when there is no invocation. ASSERT also keeps the lines below from reading an empty
    // optional.
    ASSERT_TRUE(r.invocation) << UsageLine(*r.error);
    EXPECT_EQ(r.invocation->command, Command::kStatus);
    EXPECT_EQ(r.invocation->port, L"ttyUSB0");
    EXPECT_EQ(r.invocation->baud, 9600);
    EXPECT_TRUE(r.invocation->json);
    EXPECT_TRUE(r.invocation->trace);
  }
}

// The environment's port is only a fallback: COM5 is taken when the line names no port, and -p
// COM7 wins over it.
TEST(CommandLine, PortFromTheEnvironmentUnlessGiven) {
  EXPECT_EQ(Parsed({"status"}, Native("COM5")).port, L"COM5");
  EXPECT_EQ(Parsed({"-p", "COM7", "status"}, Native("COM5")).port, L"COM7");
  const Invocation defaults = Parsed({"list"}, Native("/dev/ttyACM0"));
  EXPECT_EQ(defaults.baud, kDefaultBaudRate);
  EXPECT_FALSE(defaults.json);
  EXPECT_FALSE(defaults.trace);
}

// No environment port is passed, so a command that needed one would fail inside Parsed, as a bare
// "status" does in UsageErrors.
TEST(CommandLine, PortsHelpAndVersionNeedNoPort) {
  EXPECT_EQ(Parsed({"ports"}).command, Command::kPorts);
  EXPECT_EQ(Parsed({"ports", "--json"}).json, true);
  EXPECT_EQ(Parsed({"--version"}).command, Command::kVersion);
  EXPECT_EQ(Parsed({"-V"}).command, Command::kVersion);
}

TEST(CommandLine, EachCommandWithItsArguments) {
  EXPECT_EQ(Parsed({"-p", "x", "reset"}).command, Command::kReset);
  EXPECT_EQ(Parsed({"-p", "x", "verify"}).command, Command::kVerify);
  EXPECT_EQ(Parsed({"-p", "x", "list"}).command, Command::kList);

  // dupAllow has three states: empty when no argument is given, true for "allow" and false for
  // "forbid". Comparing with an optional keeps "forbid" apart from a missing argument.
  const Invocation read = Parsed({"-p", "x", "dup-flag"});
  EXPECT_EQ(read.command, Command::kDupFlag);
  EXPECT_FALSE(read.dupAllow);
  EXPECT_EQ(Parsed({"-p", "x", "dup-flag", "allow"}).dupAllow, std::optional<bool>(true));
  EXPECT_EQ(Parsed({"-p", "x", "dup-flag", "forbid"}).dupAllow, std::optional<bool>(false));

  const Invocation info = Parsed({"-p", "x", "info", "42"});
  EXPECT_EQ(info.command, Command::kInfo);
  EXPECT_EQ(info.userId, 42);
  // 65535 is the largest ID that fits in 16 bits and must be accepted; UsageErrors has 0 and 70000
  // refused.
  EXPECT_EQ(Parsed({"-p", "x", "delete", "65535"}).userId, 65535);
  // Confirmation is part of parsing: delete-all is refused without it. The short -y counts just as
  // well before the command as --yes does after it.
  EXPECT_EQ(Parsed({"-p", "x", "delete-all", "--yes"}).command, Command::kDeleteAll);
  EXPECT_EQ(Parsed({"-y", "-p", "x", "delete-all"}).yes, true);
  // After "--" everything is an argument.
  EXPECT_EQ(Parsed({"-p", "x", "info", "--", "7"}).userId, 7);
}

TEST(CommandLine, EnrollOptions) {
  const Invocation plain = Parsed({"-p", "x", "enroll"});
  EXPECT_EQ(plain.command, Command::kEnroll);
  EXPECT_FALSE(plain.five);
  EXPECT_FALSE(plain.admin);
  EXPECT_EQ(plain.name, "");
  EXPECT_EQ(plain.timeoutSeconds, kDefaultEnrollTimeoutSeconds);

  const Invocation full =
      Parsed({"-p", "x", "enroll", "--five", "--name", "Ann Lee", "--admin", "--timeout", "30"});
  EXPECT_TRUE(full.five);
  EXPECT_TRUE(full.admin);
  EXPECT_EQ(full.name, "Ann Lee");
  EXPECT_EQ(full.timeoutSeconds, 30);

  // 0 and 255 are the two ends of the accepted range; 256 is refused in UsageErrors. Zero is a
  // value of its own here and is not replaced by the default.
  EXPECT_EQ(Parsed({"-p", "x", "enroll", "--timeout=0"}).timeoutSeconds, 0);
  EXPECT_EQ(Parsed({"-p", "x", "enroll", "--timeout", "255"}).timeoutSeconds, 255);
  // A value option takes the next argument whatever it looks like.
  EXPECT_EQ(Parsed({"-p", "x", "enroll", "--name", "-x"}).name, "-x");
  // A name of 32 bytes still passes, while one of 33 is refused in UsageErrors.
  EXPECT_EQ(Parsed({"-p", "x", "enroll", "--name", std::string(32, 'n')}).name,
            std::string(32, 'n'));
}

// The default file depends on the command: capture.jpg for snapshot, template.bin for template
// get. template put has none and must be given a file.
TEST(CommandLine, FilesAndTheirDefaults) {
  EXPECT_EQ(Parsed({"-p", "x", "snapshot"}).file, std::filesystem::path("capture.jpg"));
  EXPECT_EQ(Parsed({"-p", "x", "snapshot", "-o", "pic.jpg"}).file,
            std::filesystem::path("pic.jpg"));
  EXPECT_EQ(Parsed({"-p", "x", "snapshot", "--output=dir/pic.jpg"}).file,
            std::filesystem::path("dir/pic.jpg"));

  const Invocation get = Parsed({"-p", "x", "template", "get", "5"});
  EXPECT_EQ(get.command, Command::kTemplateGet);
  EXPECT_EQ(get.userId, 5);
  EXPECT_EQ(get.file, std::filesystem::path("template.bin"));
  EXPECT_EQ(Parsed({"-p", "x", "template", "get", "5", "-o", "t5.bin"}).file,
            std::filesystem::path("t5.bin"));

  // For put the file is a plain argument after the ID, yet it lands in the same field that -o
  // fills for get. Giving -o to put is an error.
  const Invocation put = Parsed({"-p", "x", "template", "put", "9", "t9.bin"});
  EXPECT_EQ(put.command, Command::kTemplatePut);
  EXPECT_EQ(put.userId, 9);
  EXPECT_EQ(put.file, std::filesystem::path("t9.bin"));
}

// A request for help wins over other problems on the line: "--help enroll --bogus" gives the
// enroll help although --bogus is unknown. The topic is the command's first word, so "template put
// --help" leads to "template", and it is empty for the tool's own help.
TEST(CommandLine, HelpForTheToolAndEachCommand) {
  struct Case {
    std::vector<NativeString> args;
    std::string topic;
  };
  const Case cases[] = {
      {Args({"--help"}), ""},
      {Args({"-h"}), ""},
      {Args({"help"}), ""},
      {Args({"help", "enroll"}), "enroll"},
      {Args({"enroll", "--help"}), "enroll"},
      {Args({"--help", "enroll", "--bogus"}), "enroll"},
      {Args({"help", "template"}), "template"},
      {Args({"help", "template", "put"}), "template"},
      {Args({"template", "put", "--help"}), "template"},
      {Args({"template", "--help"}), "template"},
      {Args({"delete-all", "-h"}), "delete-all"},
  };
  for (const Case& c : cases) {
    // No port is passed, since asking for help must work without one.
    const ParseResult r = ParseCommandLine(c.args, std::nullopt);
    ASSERT_TRUE(r.invocation) << UsageLine(*r.error);
    EXPECT_EQ(r.invocation->command, Command::kHelp);
    EXPECT_EQ(r.invocation->helpTopic, c.topic);
  }
}

// Each row gives a line, a part of the expected message and the help topic the error points to.
// The topic is the command even when the bad option comes before it: "-b fast status" points to
// "status". It stays empty for an unknown command or a missing port.
TEST(CommandLine, UsageErrors) {
  struct Case {
    std::vector<NativeString> args;
    std::string message;  // part of the message
    std::string topic;
  };
  // Some rows differ in one detail that changes the error: a bare "-5" is taken for an option,
  // while after "--" it reaches the ID check and fails there. IDs must be digits throughout, so
  // "12abc" and " 12" are refused, not read as 12.
  const Case cases[] = {
      {Args({}), "no command given", ""},
      {Args({"frobnicate"}), "unknown command 'frobnicate'", ""},
      // What was typed is quoted as data: a terminal command in it comes escaped.
      {Args({"frob\x1b[2J"}), "unknown command 'frob\\x1b[2J'", ""},
      {Args({"-p", "x", "-b", "9\n6", "status"}), "invalid baud rate '9\\n6'", "status"},
      {Args({"status"}), "no port given", ""},
      {Args({"-p", "x", "status", "--bogus"}), "unknown option '--bogus'", "status"},
      {Args({"-p", "x", "status", "-q"}), "unknown option '-q'", "status"},
      // A misspelt option's value stands where the command should: the option is named.
      {Args({"--prot", "/dev/x", "status"}), "unknown option '--prot'; did you mean '--port'?", ""},
      {Args({"-p", "x", "restore", "d", "--dryrun"}),
       "unknown option '--dryrun'; did you mean '--dry-run'?", "restore"},
      {Args({"status", "-p"}), "option '-p' needs a value", "status"},
      {Args({"-p", "x", "--json=1", "status"}), "option '--json' takes no value", "status"},
      {Args({"-p", "", "status"}), "needs a port name", "status"},
      {Args({"-p", "x", "-b", "fast", "status"}), "invalid baud rate 'fast'", "status"},
      {Args({"-p", "x", "-b", "0", "status"}), "invalid baud rate '0'", "status"},
      {Args({"-p", "x", "status", "now"}), "unexpected argument 'now' for status", "status"},
      {Args({"-p", "x", "status", "--five"}), "option '--five' does not apply to status", "status"},
      {Args({"-p", "x", "dup-flag", "maybe"}), "dup-flag takes 'allow' or 'forbid'", "dup-flag"},
      {Args({"-p", "x", "info"}), "info needs a user ID", "info"},
      {Args({"-p", "x", "info", "0"}), "invalid ID '0'", "info"},
      {Args({"-p", "x", "info", "-5"}), "unknown option '-5'", "info"},
      {Args({"-p", "x", "info", "--", "-5"}), "invalid ID '-5'", "info"},
      {Args({"-p", "x", "delete", "70000"}), "invalid ID '70000'", "delete"},
      {Args({"-p", "x", "delete", "12abc"}), "invalid ID '12abc'", "delete"},
      {Args({"-p", "x", "delete", " 12"}), "invalid ID ' 12'", "delete"},
      {Args({"-p", "x", "delete", "1", "2"}), "unexpected argument '2' for delete", "delete"},
      {Args({"-p", "x", "delete-all"}), "add --yes to confirm", "delete-all"},
      {Args({"-p", "x", "enroll", "--timeout", "256"}), "invalid time-out '256'", "enroll"},
      {Args({"-p", "x", "enroll", "--timeout", "1.5"}), "invalid time-out '1.5'", "enroll"},
      {Args({"-p", "x", "enroll", "--name", std::string(33, 'n')}), "name refused: 33 bytes in ",
       "enroll"},
      {Args({"-p", "x", "enroll", "-o", "f"}), "option '-o' does not apply to enroll", "enroll"},
      {Args({"-p", "x", "snapshot", "pic.jpg"}), "unexpected argument 'pic.jpg'", "snapshot"},
      {Args({"-p", "x", "template"}), "template needs 'get' or 'put'", "template"},
      {Args({"-p", "x", "template", "copy", "1"}), "unknown template command 'copy'", "template"},
      {Args({"-p", "x", "template", "get"}), "template get needs a user ID", "template"},
      {Args({"-p", "x", "template", "put", "1"}), "template put needs a FILE", "template"},
      {Args({"-p", "x", "template", "put", "1", "f.bin", "-o", "g"}),
       "does not apply to template put", "template"},
      {Args({"help", "frobnicate"}), "no help for 'frobnicate'", ""},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseCommandLine(c.args, std::nullopt);
    // The expected message is printed to tell which row failed, as there is no error to show at
    // this point.
    ASSERT_TRUE(r.error) << c.message;
    // A result holds an error or an invocation, not both.
    EXPECT_FALSE(r.invocation);
    // Only a part is searched for, so the wording around it may change without breaking the row.
    EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->message;
    EXPECT_EQ(r.error->topic, c.topic) << c.message;
  }
}

// An empty topic sends the user to the tool's general help, any other to the help of that command.
TEST(CommandLine, UsageLinePointsAtTheHelp) {
  EXPECT_EQ(UsageLine({"no command given", ""}),
            "orlinctl: no command given (see 'orlinctl --help')");
  EXPECT_EQ(UsageLine({"info needs a user ID", "info"}),
            "orlinctl: info needs a user ID (see 'orlinctl help info')");
}

}  // namespace
}  // namespace orlin::cli
