#include "command_line.h"

#include <algorithm>
#include <array>
#include <climits>

#include "utf8.h"
#include "input_rules.h"
#include "text_codec.h"

namespace orlin::cli {

namespace {

// The module keeps at most this many name bytes; a longer name would be cut, maybe inside a
// character, so it is refused instead.
constexpr size_t kNameFieldBytes = 32;
constexpr int kMaxTimeoutSeconds = 255;  // the request carries one byte of seconds

enum class Opt { kPort, kBaud, kJson, kTrace, kHelp, kVersion, kFive, kName, kAdmin, kTimeout, kOutput, kYes };

struct OptionSpec {
  Opt id;
  const char* longName;
  char shortName;  // 0: none
  bool takesValue;
};

constexpr std::array kOptions{
    OptionSpec{Opt::kPort, "port", 'p', true},     OptionSpec{Opt::kBaud, "baud", 'b', true},
    OptionSpec{Opt::kJson, "json", 0, false},      OptionSpec{Opt::kTrace, "trace", 0, false},
    OptionSpec{Opt::kHelp, "help", 'h', false},    OptionSpec{Opt::kVersion, "version", 'V', false},
    OptionSpec{Opt::kFive, "five", 0, false},      OptionSpec{Opt::kName, "name", 0, true},
    OptionSpec{Opt::kAdmin, "admin", 0, false},    OptionSpec{Opt::kTimeout, "timeout", 0, true},
    OptionSpec{Opt::kOutput, "output", 'o', true}, OptionSpec{Opt::kYes, "yes", 'y', false},
};

struct GivenOption {
  const OptionSpec* entry;
  std::string spelling;  // as typed, for messages
  NativeString value;
};

// The argument for matching against option and command names: ASCII only, anything else
// turns into a character no name contains.
std::string Ascii(const NativeString& text) {
  std::string out;
  out.reserve(text.size());
  for (const auto c : text) {
    const auto code = static_cast<unsigned long>(static_cast<std::make_unsigned_t<NativeString::value_type>>(c));
    out.push_back(code < 0x80 ? static_cast<char>(code) : '\x01');
  }
  return out;
}

// The argument for messages.
std::string Shown(const NativeString& text) {
#ifdef _WIN32
  return ToUtf8(text);
#else
  return ValidUtf8(text);
#endif
}

const OptionSpec* FindLong(std::string_view name) {
  for (const OptionSpec& entry : kOptions)
    if (name == entry.longName) return &entry;
  return nullptr;
}

const OptionSpec* FindShort(char name) {
  for (const OptionSpec& entry : kOptions)
    if (entry.shortName != 0 && name == entry.shortName) return &entry;
  return nullptr;
}

bool IsGlobal(Opt id) {
  return id == Opt::kPort || id == Opt::kBaud || id == Opt::kJson || id == Opt::kTrace ||
         id == Opt::kHelp || id == Opt::kVersion;
}

struct CommandSpec {
  const char* word;
  Command command;
  std::vector<Opt> options;  // besides the global ones
};

const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands{
      {"status", Command::kStatus, {}},
      {"reset", Command::kReset, {}},
      {"dup-flag", Command::kDupFlag, {}},
      {"list", Command::kList, {}},
      {"info", Command::kInfo, {}},
      {"delete", Command::kDelete, {}},
      {"delete-all", Command::kDeleteAll, {Opt::kYes}},
      {"enroll", Command::kEnroll, {Opt::kFive, Opt::kName, Opt::kAdmin, Opt::kTimeout}},
      {"verify", Command::kVerify, {}},
      {"snapshot", Command::kSnapshot, {Opt::kOutput}},
      {"template", Command::kTemplateGet, {Opt::kOutput}},  // "put" narrows this below
      {"ports", Command::kPorts, {}},
      {"help", Command::kHelp, {}},
  };
  return commands;
}

const CommandSpec* FindCommand(std::string_view word) {
  for (const CommandSpec& entry : Commands())
    if (word == entry.word) return &entry;
  return nullptr;
}

// Only decimal digits, value within [low, high].
std::optional<long long> StrictNumber(const NativeString& text, long long low, long long high) {
  const std::string ascii = Ascii(text);
  if (ascii.empty() || ascii.size() > 18) return std::nullopt;
  long long value = 0;
  for (const char c : ascii) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

ParseResult Fail(std::string message, std::string topic = {}) {
  return {std::nullopt, UsageError{std::move(message), std::move(topic)}};
}

bool NeedsPort(Command command) {
  return command != Command::kHelp && command != Command::kVersion && command != Command::kPorts;
}

}  // namespace

std::wstring WideFromNative(const NativeString& text) {
#ifdef _WIN32
  return text;
#else
  return ops::FromLocaleBytes(text);
#endif
}

std::string CommandName(Command command) {
  switch (command) {
    case Command::kHelp:
    case Command::kVersion: return "orlinctl";
    case Command::kPorts: return "ports";
    case Command::kStatus: return "status";
    case Command::kReset: return "reset";
    case Command::kDupFlag: return "dup-flag";
    case Command::kList: return "list";
    case Command::kInfo: return "info";
    case Command::kDelete: return "delete";
    case Command::kDeleteAll: return "delete-all";
    case Command::kEnroll: return "enroll";
    case Command::kVerify: return "verify";
    case Command::kSnapshot: return "snapshot";
    case Command::kTemplateGet: return "template get";
    case Command::kTemplatePut: return "template put";
  }
  return "orlinctl";
}

std::string UsageLine(const UsageError& error) {
  const std::string see = error.topic.empty() ? "orlinctl --help" : "orlinctl help " + error.topic;
  return "orlinctl: " + error.message + " (see '" + see + "')";
}

ParseResult ParseCommandLine(const std::vector<NativeString>& args,
                             const std::optional<NativeString>& environmentPort) {
  std::vector<GivenOption> options;
  std::vector<NativeString> positionals;
  std::optional<std::string> firstError;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const NativeString& arg = args[i];
    const std::string ascii = Ascii(arg);
    if (optionsEnded || ascii.size() < 2 || ascii[0] != '-') {
      positionals.push_back(arg);
      continue;
    }
    if (ascii == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* entry = nullptr;
    std::string spelling;
    std::optional<NativeString> inlineValue;
    if (ascii[1] == '-') {
      const size_t eq = ascii.find('=');
      spelling = ascii.substr(0, eq);
      entry = FindLong(std::string_view(spelling).substr(2));
      if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);
    } else {
      spelling = ascii.substr(0, 2);
      entry = FindShort(ascii[1]);
      if (ascii.size() > 2) inlineValue = arg.substr(2);
    }
    if (entry == nullptr) {
      if (!firstError) firstError = "unknown option '" + Shown(arg) + "'";
      continue;
    }
    if (entry->id == Opt::kHelp) help = true;
    if (entry->id == Opt::kVersion) version = true;
    GivenOption given{entry, spelling, {}};
    if (entry->takesValue) {
      if (inlineValue) {
        given.value = *inlineValue;
      } else if (i + 1 < args.size()) {
        given.value = args[++i];
      } else {
        if (!firstError) firstError = "option '" + spelling + "' needs a value";
        continue;
      }
    } else if (inlineValue) {
      if (!firstError) firstError = "option '" + spelling + "' takes no value";
      continue;
    }
    options.push_back(std::move(given));
  }

  // The command word, and for "template" its sub-command.
  const CommandSpec* command = nullptr;
  std::string topic;
  size_t firstArgument = 1;
  Invocation inv;
  if (!positionals.empty()) {
    const std::string word = Ascii(positionals[0]);
    command = FindCommand(word);
    if (command == nullptr) {
      if (help) return {Invocation{}, std::nullopt};
      return Fail("unknown command '" + Shown(positionals[0]) + "'");
    }
    topic = command->word;
    inv.command = command->command;
    if (inv.command == Command::kTemplateGet) {
      const std::string sub = positionals.size() > 1 ? Ascii(positionals[1]) : std::string();
      if (sub == "get") {
        inv.command = Command::kTemplateGet;
      } else if (sub == "put") {
        inv.command = Command::kTemplatePut;
      } else if (!help) {
        return Fail(positionals.size() > 1 ? "unknown template command '" + Shown(positionals[1]) + "': 'get' or 'put'"
                                           : "template needs 'get' or 'put'",
                    topic);
      }
      firstArgument = 2;
    }
  }

  if (help) {
    Invocation helpInv;
    helpInv.command = Command::kHelp;
    helpInv.helpTopic = command != nullptr && command->command != Command::kHelp ? topic : "";
    return {helpInv, std::nullopt};
  }
  if (firstError) return Fail(*firstError, topic);
  if (version) {
    inv.command = Command::kVersion;
    return {inv, std::nullopt};
  }
  if (command == nullptr) return Fail("no command given");

  std::vector<NativeString> arguments(positionals.begin() + static_cast<ptrdiff_t>(std::min(firstArgument, positionals.size())),
                                      positionals.end());

  if (inv.command == Command::kHelp) {
    if (arguments.size() > 2 || (arguments.size() == 2 && Ascii(arguments[0]) != "template"))
      return Fail("help takes one command name");
    if (!arguments.empty()) {
      const std::string name = Ascii(arguments[0]);
      const CommandSpec* about = FindCommand(name);
      if (about == nullptr) return Fail("no help for '" + Shown(arguments[0]) + "': not a command");
      if (about->command != Command::kHelp) inv.helpTopic = about->word;
    }
    return {inv, std::nullopt};
  }

  // Options: global ones anywhere, the others only with their command.
  for (const GivenOption& given : options) {
    const Opt id = given.entry->id;
    if (!IsGlobal(id) && std::find(command->options.begin(), command->options.end(), id) == command->options.end())
      return Fail("option '" + given.spelling + "' does not apply to " + CommandName(inv.command), topic);
    if (inv.command == Command::kTemplatePut && id == Opt::kOutput)
      return Fail("option '" + given.spelling + "' does not apply to template put", topic);
    switch (id) {
      case Opt::kPort:
        if (given.value.empty()) return Fail("option '" + given.spelling + "' needs a port name", topic);
        inv.port = WideFromNative(given.value);
        break;
      case Opt::kBaud: {
        const auto baud = StrictNumber(given.value, 1, INT_MAX);
        if (!baud) return Fail("invalid baud rate '" + Shown(given.value) + "': a positive whole number", topic);
        inv.baud = static_cast<int>(*baud);
        break;
      }
      case Opt::kJson: inv.json = true; break;
      case Opt::kTrace: inv.trace = true; break;
      case Opt::kFive: inv.five = true; break;
      case Opt::kName: inv.name = WideFromNative(given.value); break;
      case Opt::kAdmin: inv.admin = true; break;
      case Opt::kTimeout: {
        const auto seconds = StrictNumber(given.value, 0, kMaxTimeoutSeconds);
        if (!seconds)
          return Fail("invalid time-out '" + Shown(given.value) + "': whole seconds from 0 to 255", topic);
        inv.timeoutSeconds = static_cast<int>(*seconds);
        break;
      }
      case Opt::kOutput:
        if (given.value.empty()) return Fail("option '" + given.spelling + "' needs a file name", topic);
        inv.file = std::filesystem::path(given.value);
        break;
      case Opt::kYes: inv.yes = true; break;
      case Opt::kHelp:
      case Opt::kVersion: break;
    }
  }

  // Positional arguments.
  size_t wanted = 0;
  switch (inv.command) {
    case Command::kDupFlag: wanted = arguments.empty() ? 0 : 1; break;
    case Command::kInfo:
    case Command::kDelete:
    case Command::kTemplateGet: wanted = 1; break;
    case Command::kTemplatePut: wanted = 2; break;
    default: wanted = 0; break;
  }
  if (arguments.size() > wanted)
    return Fail("unexpected argument '" + Shown(arguments[wanted]) + "' for " + CommandName(inv.command), topic);
  if (arguments.size() < wanted) {
    const char* what = (inv.command == Command::kTemplatePut && arguments.size() == 1) ? "a FILE" : "a user ID";
    return Fail(CommandName(inv.command) + " needs " + what, topic);
  }

  switch (inv.command) {
    case Command::kDupFlag:
      if (!arguments.empty()) {
        const std::string value = Ascii(arguments[0]);
        if (value == "allow") {
          inv.dupAllow = true;
        } else if (value == "forbid") {
          inv.dupAllow = false;
        } else {
          return Fail("dup-flag takes 'allow' or 'forbid', not '" + Shown(arguments[0]) + "'", topic);
        }
      }
      break;
    case Command::kInfo:
    case Command::kDelete:
    case Command::kTemplateGet:
    case Command::kTemplatePut:
      // The dialog would send the low 16 bits of 70000 (user 4464) or read "12abc" as 12;
      // from a script that is a wrong user, so only a plain number names one.
      if (!StrictNumber(arguments[0], 1, 0xFFFF))
        return Fail("invalid ID '" + Shown(arguments[0]) + "': a user ID is a number from 1 to 65535", topic);
      inv.userId = WideFromNative(arguments[0]);
      if (inv.command == Command::kTemplatePut) {
        if (arguments[1].empty()) return Fail("template put needs a FILE", topic);
        inv.file = std::filesystem::path(arguments[1]);
      }
      break;
    default: break;
  }

  if (inv.command == Command::kEnroll &&
      ops::ToLocaleBytes(ops::TrimmedText(inv.name)).size() > kNameFieldBytes)
    return Fail("name longer than 32 bytes", topic);
  if (inv.command == Command::kDeleteAll && !inv.yes)
    return Fail("delete-all deletes every enrolled user; add --yes to confirm", topic);
  if (inv.command == Command::kSnapshot && inv.file.empty()) inv.file = kDefaultSnapshotFile;
  if (inv.command == Command::kTemplateGet && inv.file.empty()) inv.file = kDefaultTemplateFile;

  if (NeedsPort(inv.command) && inv.port.empty()) {
    if (environmentPort && !environmentPort->empty()) inv.port = WideFromNative(*environmentPort);
    if (inv.port.empty()) return Fail("no port given: use --port PORT or set ORLIN_PORT ('orlinctl ports' lists them)");
  }
  return {inv, std::nullopt};
}

}  // namespace orlin::cli
