/*
 * Turns the program's arguments into an Invocation or into one usage error. ParseCommandLine first
 * has the arguments sorted into options and positional ones without regard to the command, then
 * looks up the command that the first positionals name. Help, errors kept from the sorting and the
 * version are settled in that order, and after them the options and the operands are checked
 * against the command's table row and written into the Invocation. The last step either builds the
 * argument list for the modules' child processes or settles the port for a single run. Names are
 * matched on an ASCII copy, while values are taken from the native text.
 */
#include "command_line.h"

#include <algorithm>
#include <climits>
#include <variant>

#include "command_table.h"
#include "input_rules.h"
#include "option_names.h"
#include "shown_text.h"
#include "text_codec.h"
#include "utf8.h"

namespace orlin::cli {

namespace {

constexpr int kMaxTimeoutSeconds = 255;  // the request carries one byte of seconds

// One option that was recognised, with its value. Its entry points into the table that Options()
// gives, so that table has to outlive it.
struct GivenOption {
  const OptionRow* entry;
  std::string spelling;  // as typed, for messages
  NativeString value;
  // "--port X" as the third and fourth arguments has firstArg 2 and argCount 2; "--port=X" has
  // argCount 1. ParseCommandLine copies exactly this range for a child process.
  size_t firstArg = 0;  // where it stands in the arguments, and how many it takes
  size_t argCount = 1;
};

// Options that choose modules or where they are: a module's child process gets its own.
bool ForParentOnly(Opt id) {
  return id == Opt::kModule || id == Opt::kSite || id == Opt::kAll || id == Opt::kJobs ||
         id == Opt::kInventory || id == Opt::kPort || id == Opt::kBaud;
}

// The same number as kMostChildren, the slots for children that an interrupt can reach: a child
// beyond them would not be told. The message for a bad job count spells the 16 out, so change them
// together.
constexpr int kMostJobs = 16;

// The argument for matching against option and command names: ASCII only, anything else
// turns into a character no name contains.
std::string Ascii(const NativeString& text) {
  // One character comes out for each unit that goes in, so a position found in the copy also fits
  // the native text. ScanArguments and the --only list cut their values that way.
  std::string out;
  out.reserve(text.size());
  for (const auto c : text) {
    const auto code =
        static_cast<unsigned long>(static_cast<std::make_unsigned_t<NativeString::value_type>>(c));
    out.push_back(code < 0x80 ? static_cast<char>(code) : '\x01');
  }
  return out;
}

// The argument for messages.
std::string Shown(const NativeString& text) {
#ifdef _WIN32
  return ToUtf8(EscapeControls(text));
#else
  return EscapeControlsUtf8(text);
#endif
}

// Takes the name without its dashes and wants it whole: a shortened name is not found. Null for an
// unknown name.
const OptionRow* FindLong(std::string_view name) {
  for (const OptionRow& entry : Options())
    if (name == entry.longName) return &entry;
  return nullptr;
}

const OptionRow* FindShort(char name) {
  // A shortName of 0 marks an option without a short form.
  for (const OptionRow& entry : Options())
    if (entry.shortName != 0 && name == entry.shortName) return &entry;
  return nullptr;
}

// Every option as it is typed: "--port", "-p", ...
std::vector<std::string> OptionSpellings() {
  std::vector<std::string> names;
  for (const OptionRow& entry : Options()) {
    names.push_back("--" + std::string(entry.longName));
    if (entry.shortName != 0) names.push_back(std::string("-") + entry.shortName);
  }
  return names;
}

// Only decimal digits, value within [low, high].
std::optional<long long> StrictNumber(const NativeString& text, long long low, long long high) {
  const std::string ascii = Ascii(text);
  // Eighteen digits stay below the limit of long long, so the sum below cannot overflow. Empty
  // text fails here, and signs and blanks fail in the loop; leading zeros pass, so "007" is 7.
  if (ascii.empty() || ascii.size() > 18) return std::nullopt;
  long long value = 0;
  for (const char c : ascii) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A ParseResult holds either an Invocation or an error; Fail and Done each fill one and leave the
// other empty. An empty topic makes UsageLine point to the general help.
ParseResult Fail(std::string message, std::string topic = {}) {
  return {std::nullopt, UsageError{std::move(message), std::move(topic)}};
}

ParseResult Done(Invocation inv) { return {std::move(inv), std::nullopt}; }

// "'get' or 'put'": the sub-commands of a word.
std::string SubCommandList(std::string_view word) {
  std::string list;
  for (const CommandRow& row : Commands()) {
    if (row.word != word) continue;
    if (!list.empty()) list += " or ";
    list += "'" + std::string(row.sub) + "'";
  }
  return list;
}

// The arguments sorted into options and positional ones. Mistakes are kept for later: the
// first one counts, unless --help makes them moot.
struct Scan {
  std::vector<GivenOption> options;
  std::vector<NativeString> positionals;
  std::vector<size_t> positionalArgs;  // where each positional stands in the arguments
  std::optional<std::string> firstError;
  // An option nobody knows may have been meant to take the next argument, which then stands
  // among the positional ones: it is said before anything about the command.
  bool firstErrorIsUnknownOption = false;
  bool help = false;
  bool version = false;
};

// Goes on after a mistake, so that a later --help is still seen, and keeps the first message only.
Scan ScanArguments(const std::vector<NativeString>& args) {
  Scan scan;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const NativeString& arg = args[i];
    const std::string ascii = Ascii(arg);
    // A lone "-" is positional, and so is everything after "--". Anything else with a leading dash
    // is read as an option, even "-5".
    if (optionsEnded || ascii.size() < 2 || ascii[0] != '-') {
      scan.positionals.push_back(arg);
      scan.positionalArgs.push_back(i);
      continue;
    }
    if (ascii == "--") {
      // The "--" itself is not kept; ParseCommandLine looks for it again in the arguments when it
      // builds a child's list.
      optionsEnded = true;
      continue;
    }
    const OptionRow* entry = nullptr;
    std::string spelling;
    std::optional<NativeString> inlineValue;
    if (ascii[1] == '-') {
      const size_t eq = ascii.find('=');
      // "--baud=9600" has its '=' at 6: the spelling is "--baud" and the value "9600". Without '='
      // the spelling is the whole argument. "--port=" counts as given with an empty value, which
      // ApplyOptions refuses.
      spelling = ascii.substr(0, eq);
      entry = FindLong(std::string_view(spelling).substr(2));
      if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);
    } else {
      spelling = ascii.substr(0, 2);
      entry = FindShort(ascii[1]);
      // What follows the letter is its value, so "-j4" gives "4". Short options cannot be joined:
      // the rest after an option that takes no value is an error.
      if (ascii.size() > 2) inlineValue = arg.substr(2);
    }
    if (entry == nullptr) {
      if (!scan.firstError) {
        scan.firstError = UnknownOptionMessage(Shown(arg), OptionSpellings());
        scan.firstErrorIsUnknownOption = true;
      }
      continue;
    }
    // Noted before the value is checked, so help is shown even when the option was given a value
    // it does not take.
    if (entry->id == Opt::kHelp) scan.help = true;
    if (entry->id == Opt::kVersion) scan.version = true;
    GivenOption given{entry, spelling, {}, i};
    if (entry->takesValue) {
      if (inlineValue) {
        given.value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is the value whatever it looks like: after "--name", the text "--json"
        // is a name and no option. The step of i keeps it from being scanned again.
        given.value = args[++i];
        given.argCount = 2;
      } else {
        if (!scan.firstError) scan.firstError = "option '" + spelling + "' needs a value";
        continue;
      }
    } else if (inlineValue) {
      if (!scan.firstError) scan.firstError = "option '" + spelling + "' takes no value";
      continue;
    }
    scan.options.push_back(std::move(given));
  }
  return scan;
}

// The command that the positional arguments name, and how many of them its words take.
struct Named {
  const CommandRow* row = nullptr;  // null: no command word
  size_t words = 0;
};

// Fails for an unknown word, and for a missing or unknown sub-command unless help is asked for
// (the word's first command stands in then).
std::variant<Named, ParseResult> NameCommand(const std::vector<NativeString>& positionals,
                                             bool help) {
  // No word is no error yet: help and version need none, and ParseCommandLine refuses the rest.
  if (positionals.empty()) return Named{};
  const std::string word = Ascii(positionals[0]);
  const CommandRow* row = FindWord(word);
  if (row == nullptr) {
    // Asking for help with an unknown word is no mistake, so it succeeds without a topic.
    if (help) return Done(Invocation{});
    return Fail("unknown command '" + Shown(positionals[0]) + "'");
  }
  // A row without a sub-command is named by one word; what follows are operands.
  if (row->sub.empty()) return Named{row, 1};
  const std::string sub = positionals.size() > 1 ? Ascii(positionals[1]) : std::string();
  if (const CommandRow* named = FindCommand(word, sub)) return Named{named, 2};
  if (!help) {
    return Fail(positionals.size() > 1 ? "unknown " + word + " command '" + Shown(positionals[1]) +
                                             "': " + SubCommandList(word)
                                       : word + " needs " + SubCommandList(word),
                word);
  }
  // Reached only when help is asked for. The count of 2 may exceed the positionals here, which
  // does no harm because ParseCommandLine answers help before it uses the count to skip words.
  return Named{row, 2};
}

// "help [COMMAND]": the topic is the command's word.
ParseResult ParseHelpTopic(const std::vector<NativeString>& arguments) {
  Invocation inv;
  inv.command = Command::kHelp;
  if (arguments.size() > 2) return Fail("help takes one command name");
  if (arguments.empty()) return Done(inv);
  const CommandRow* about = FindWord(Ascii(arguments[0]));
  // A second argument is accepted only after a word that has sub-commands; the topic is the first
  // word all the same.
  if (arguments.size() == 2 && (about == nullptr || about->sub.empty()))
    return Fail("help takes one command name");
  if (about == nullptr) return Fail("no help for '" + Shown(arguments[0]) + "': not a command");
  // Help about help leaves the topic empty, as does "help" alone.
  if (about->command != Command::kHelp) inv.helpTopic = about->word;
  return Done(inv);
}

// Options: global ones anywhere, the others only with their command. Empty on success.
std::optional<UsageError> ApplyOptions(const CommandRow& row,
                                       const std::vector<GivenOption>& options, Invocation& inv) {
  const std::string topic(row.word);
  const auto fail = [&topic](std::string message) { return UsageError{std::move(message), topic}; };
  // Goes in the order typed: of a repeated option the last value counts, except that modules and
  // sites add up. The caller must have set inv.command, which the messages name.
  for (const GivenOption& given : options) {
    const Opt id = given.entry->id;
    if (!given.entry->global &&
        std::find(row.options.begin(), row.options.end(), id) == row.options.end())
      return fail("option '" + given.spelling + "' does not apply to " + CommandName(inv.command));
    switch (id) {
      case Opt::kPort:
        if (given.value.empty()) return fail("option '" + given.spelling + "' needs a port name");
        inv.port = WideFromNative(given.value);
        break;
      case Opt::kBaud: {
        const auto baud = StrictNumber(given.value, 1, INT_MAX);
        if (!baud)
          return fail("invalid baud rate '" + Shown(given.value) + "': a positive whole number");
        // The range ends at INT_MAX, so the value fits. baudGiven records that the rate was typed,
        // which the number alone does not tell.
        inv.baud = static_cast<int>(*baud);
        inv.baudGiven = true;
        break;
      }
      case Opt::kJson:
        inv.json = true;
        break;
      case Opt::kTrace:
        inv.trace = true;
        break;
      case Opt::kFive:
        inv.five = true;
        break;
      case Opt::kName: {
        // A name the encoding cannot hold, or one that would be cut (maybe inside a character),
        // is refused rather than sent changed.
        ops::EncodedName name = ops::EncodeName(ops::TrimmedText(WideFromNative(given.value)));
        if (!name.refusal.empty()) return fail("name refused: " + ToUtf8(name.refusal));
        inv.name = std::move(name.bytes);
        break;
      }
      case Opt::kAdmin:
        inv.admin = true;
        break;
      case Opt::kTimeout: {
        const auto seconds = StrictNumber(given.value, 0, kMaxTimeoutSeconds);
        if (!seconds)
          return fail("invalid time-out '" + Shown(given.value) + "': whole seconds from 0 to 255");
        inv.timeoutSeconds = static_cast<uint8_t>(*seconds);
        break;
      }
      case Opt::kOutput:
        if (given.value.empty()) return fail("option '" + given.spelling + "' needs a file name");
        inv.file = std::filesystem::path(given.value);
        break;
      case Opt::kYes:
        inv.yes = true;
        break;
      case Opt::kOnly: {
        // "ID,ID,...": each a plain number from 1 to 65535.
        const std::string list = Ascii(given.value);
        std::set<uint16_t> ids;
        // The loop runs up to and including the end of the list so that an empty last piece is
        // seen. "3,7" gives 3 at 0 and 7 at 2, then at is 4 and the loop ends; "3," finds an empty
        // piece at 2 and is refused, as is an empty list. The set drops repeated IDs.
        for (size_t at = 0; at <= list.size();) {
          const size_t comma = std::min(list.find(',', at), list.size());
          const auto id = StrictNumber(given.value.substr(at, comma - at), 1, 0xFFFF);
          if (!id)
            return fail("invalid --only '" + Shown(given.value) +
                        "': user IDs from 1 to 65535, separated by commas");
          ids.insert(static_cast<uint16_t>(*id));
          at = comma + 1;
        }
        inv.onlyIds = std::move(ids);
        break;
      }
      case Opt::kDryRun:
        inv.dryRun = true;
        break;
      case Opt::kReplace:
        inv.replace = true;
        break;
      case Opt::kCsv:
        inv.csv = true;
        break;
      case Opt::kModule: {
        // "-m a,b -m c": each name once, in the order given.
        const std::string list = ToUtf8(WideFromNative(given.value));
        // The same walk as for --only: an empty name at the start, in the middle or at the end is
        // refused.
        for (size_t at = 0; at <= list.size();) {
          const size_t comma = std::min(list.find(',', at), list.size());
          const std::string name = list.substr(at, comma - at);
          if (name.empty())
            return fail("option '" + given.spelling + "' needs module names, separated by commas");
          if (std::find(inv.modules.begin(), inv.modules.end(), name) == inv.modules.end())
            inv.modules.push_back(name);
          at = comma + 1;
        }
        break;
      }
      case Opt::kSite: {
        const std::string site = ToUtf8(WideFromNative(given.value));
        if (site.empty()) return fail("option '" + given.spelling + "' needs a site name");
        if (std::find(inv.sites.begin(), inv.sites.end(), site) == inv.sites.end())
          inv.sites.push_back(site);
        break;
      }
      case Opt::kAll:
        inv.allModules = true;
        break;
      case Opt::kJobs: {
        const auto jobs = StrictNumber(given.value, 1, kMostJobs);
        if (!jobs)
          return fail("invalid " + given.spelling + " '" + Shown(given.value) +
                      "': modules at a time, from 1 to 16");
        inv.jobs = static_cast<int>(*jobs);
        break;
      }
      case Opt::kInventory:
        if (given.value.empty()) return fail("option '" + given.spelling + "' needs a file name");
        inv.inventory = std::filesystem::path(given.value);
        break;
      // ParseCommandLine has answered both before it applies options, so there is nothing to
      // store.
      case Opt::kHelp:
      case Opt::kVersion:
        break;
    }
  }
  // Checked after the loop, so the order in which the two were typed does not matter.
  if (inv.csv && inv.json) return fail("options '--csv' and '--json' exclude each other");
  return std::nullopt;
}

// The positional arguments after the command's words. Empty on success.
std::optional<UsageError> ApplyOperands(const CommandRow& row,
                                        const std::vector<NativeString>& arguments,
                                        Invocation& inv) {
  const std::string topic(row.word);
  const std::string name = CommandName(inv.command);
  size_t wanted = 0;
  switch (row.operands) {
    case Operands::kDupChoice:
      // The choice may be left out, and dupAllow then keeps its initial state. With two arguments
      // the second is the surplus one that the message names.
      wanted = arguments.empty() ? 0 : 1;
      break;
    case Operands::kUserId:
    case Operands::kFolder:
      wanted = 1;
      break;
    case Operands::kUserIdAndFile:
      wanted = 2;
      break;
    case Operands::kNone:
    // Help topics go to ParseHelpTopic and do not get here.
    case Operands::kHelpTopic:
      wanted = 0;
      break;
  }
  if (arguments.size() > wanted)
    return UsageError{"unexpected argument '" + Shown(arguments[wanted]) + "' for " + name, topic};
  if (arguments.size() < wanted) {
    // Too few arguments, and not a folder: with one present, the command wants an ID and a file,
    // and the file is missing; with none, the ID is.
    const char* what = row.operands == Operands::kFolder ? "a folder (DIR)"
                       : arguments.size() == 1           ? "a FILE"
                                                         : "a user ID";
    return UsageError{name + " needs " + what, topic};
  }
  if (row.operands == Operands::kDupChoice && !arguments.empty()) {
    const std::string value = Ascii(arguments[0]);
    if (value != "allow" && value != "forbid")
      return UsageError{name + " takes 'allow' or 'forbid', not '" + Shown(arguments[0]) + "'",
                        topic};
    inv.dupAllow = value == "allow";
  }
  if (row.operands == Operands::kUserId || row.operands == Operands::kUserIdAndFile) {
    // The dialog would send the low 16 bits of 70000 (user 4464) or read "12abc" as 12;
    // from a script that is a wrong user, so only a plain number names one.
    const auto id = StrictNumber(arguments[0], 1, 0xFFFF);
    if (!id)
      return UsageError{
          "invalid ID '" + Shown(arguments[0]) + "': a user ID is a number from 1 to 65535", topic};
    inv.userId = static_cast<uint16_t>(*id);
  }
  if (row.operands == Operands::kUserIdAndFile) {
    // An empty string counts as an argument above, so it has to be refused here.
    if (arguments[1].empty()) return UsageError{name + " needs a FILE", topic};
    inv.file = std::filesystem::path(arguments[1]);
  }
  if (row.operands == Operands::kFolder) {
    if (arguments[0].empty()) return UsageError{name + " needs a folder (DIR)", topic};
    inv.folder = std::filesystem::path(arguments[0]);
  }
  return std::nullopt;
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
  // Help and version speak for the tool itself.
  const CommandRow* row = command == Command::kHelp ? nullptr : RowOf(command);
  if (row == nullptr) return "orlinctl";
  return row->sub.empty() ? std::string(row->word)
                          : std::string(row->word) + " " + std::string(row->sub);
}

// With the topic "delete-all" the line ends in (see 'orlinctl help delete-all'); without one it
// names the general --help.
std::string UsageLine(const UsageError& error) {
  const std::string see = error.topic.empty() ? "orlinctl --help" : "orlinctl help " + error.topic;
  return "orlinctl: " + error.message + " (see '" + see + "')";
}

// The order of the checks decides which of several mistakes is reported. The environment's port is
// used just when a single run needs one and none was typed.
ParseResult ParseCommandLine(const std::vector<NativeString>& args,
                             const std::optional<NativeString>& environmentPort) {
  const Scan scan = ScanArguments(args);
  std::variant<Named, ParseResult> named = NameCommand(scan.positionals, scan.help);
  if (ParseResult* result = std::get_if<ParseResult>(&named)) {
    // With an unknown "--prt X" in front, X lands where the command word belongs, and "unknown
    // command" would hide the real mistake. A successful result, which is a request for help, is
    // left alone.
    if (scan.firstErrorIsUnknownOption && result->error) return Fail(*scan.firstError);
    return std::move(*result);
  }
  const CommandRow* row = std::get<Named>(named).row;
  const std::string topic = row != nullptr ? std::string(row->word) : std::string();

  // Help comes before the kept errors, so it is shown however wrong the rest of the line is.
  if (scan.help) {
    Invocation help;
    help.command = Command::kHelp;
    if (row != nullptr && row->command != Command::kHelp) help.helpTopic = topic;
    return Done(help);
  }
  // Stands before the version, so --version together with a mistaken option fails.
  if (scan.firstError) return Fail(*scan.firstError, topic);
  if (scan.version) {
    Invocation version;
    version.command = Command::kVersion;
    return Done(version);
  }
  if (row == nullptr) return Fail("no command given");

  const size_t words = std::get<Named>(named).words;
  const std::vector<NativeString> arguments(
      scan.positionals.begin() + static_cast<ptrdiff_t>(words), scan.positionals.end());
  if (row->operands == Operands::kHelpTopic) return ParseHelpTopic(arguments);

  Invocation inv;
  inv.command = row->command;
  // Options go first: a wrong option is reported before a wrong operand. inv.command is already
  // set, as both functions need.
  if (auto error = ApplyOptions(*row, scan.options, inv)) return {std::nullopt, std::move(*error)};
  if (auto error = ApplyOperands(*row, arguments, inv)) return {std::nullopt, std::move(*error)};

  if (inv.command == Command::kDeleteAll && !inv.yes)
    return Fail("delete-all deletes every enrolled user; add --yes to confirm", topic);
  // The row's default file stands in only when neither an option nor an operand named one.
  if (inv.file.empty() && !row->defaultFile.empty()) inv.file = std::string(row->defaultFile);

  if (inv.OnModules()) {
    if (!row->needsPort)
      return Fail("-m, --site and --all choose modules for a module command, not for " +
                      CommandName(inv.command),
                  topic);
    if (!inv.port.empty())
      return Fail(
          "--port names one port; -m, --site and --all take the modules' ports from "
          "the inventory",
          topic);
    // Options are copied as they were typed, value included, without those that choose or locate
    // modules: "-m a,b --json" leaves "--json".
    for (const GivenOption& given : scan.options) {
      if (ForParentOnly(given.entry->id)) continue;
      for (size_t k = 0; k < given.argCount; ++k) inv.childArgs.push_back(args[given.firstArg + k]);
    }
    // The command's words and operands keep their order; options go before them, "--" too.
    bool dashes = false;
    for (const NativeString& arg : args)
      if (Ascii(arg) == "--") dashes = true;
    // A positional that starts with a dash can only have come after "--"; without it the child
    // would read that argument as an option.
    if (dashes) inv.childArgs.push_back(NativeString(2, '-'));
    for (size_t k = 0; k < scan.positionals.size(); ++k) {
      // Index words is the first operand, here the folder. Its place in childArgs is stored before
      // it is added: after one option argument and one command word it is 2.
      if (row->operands == Operands::kFolder && k == words)
        inv.childFolderArg = inv.childArgs.size();
      inv.childArgs.push_back(scan.positionals[k]);
    }
    return Done(inv);
  }
  // A job count of 0 means that none was given, since the option accepts 1 and up.
  if (inv.jobs != 0 || !inv.inventory.empty())
    return Fail("-j and --inventory go with -m, --site or --all", topic);

  // A dry run of restore is the one case where a command that needs a port may go without.
  const bool offline = inv.command == Command::kRestore && inv.dryRun;
  if (row->needsPort && !offline && inv.port.empty()) {
    // A typed port wins over the environment, and an empty variable counts as unset.
    if (environmentPort && !environmentPort->empty()) inv.port = WideFromNative(*environmentPort);
    if (inv.port.empty())
      return Fail("no port given: use --port PORT or set ORLIN_PORT ('orlinctl ports' lists them)");
  }
  return Done(inv);
}

}  // namespace orlin::cli
