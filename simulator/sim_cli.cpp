/*
 * Turns the program's arguments into CliSettings and prints the help, both driven by the one table
 * in Options. Each table row carries an apply function that checks its text and stores the result;
 * ParseCommandLine finds the row for an argument, works out the value and calls apply. The small
 * parsers at the top do the range and format checks, and the factories Number, Set and Text build
 * apply functions from them. Parsing stops at the first error, and settings may by then hold the
 * values of earlier arguments.
 */
#include "sim_cli.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include "option_names.h"

namespace orlin::sim {
namespace {

// Accepts text only if strtoll consumes it to the end and the value lies in [min, max]; "12x", an
// empty string and a number too large for long long are refused. On failure out keeps its old
// value. With base 16, strtoll itself takes an optional 0x, which is how "11" and "0x11" both give
// 17.
bool ParseNumber(const std::string& text, int base, long long min, long long max, long long& out) {
  if (text.empty()) return false;
  // strtoll reports overflow through errno but leaves it alone on success, so an old error must be
  // cleared first.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, base);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max) return false;
  out = value;
  return true;
}

// Command codes are hexadecimal, with or without 0x.
bool ParseCommand(const std::string& text, uint8_t& out) {
  long long value = 0;
  if (!ParseNumber(text, 16, 0, 255, value)) return false;
  out = static_cast<uint8_t>(value);
  return true;
}

// Separators are dropped before the digits are paired, so they need not fall on byte boundaries:
// "03:07", "03 07" and "0307" all give the bytes 3 and 7. A 0x prefix is recognised only at the
// very start.
bool ParseHexBytes(std::string text, std::vector<uint8_t>& out) {
  std::string digits;
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
  for (char c : text)
    if (c != ' ' && c != ':' && c != ',') digits.push_back(c);
  // An odd count would leave half a byte at the end; an input of separators alone holds no byte at
  // all.
  if (digits.empty() || digits.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    long long value = 0;
    if (!ParseNumber(digits.substr(i, 2), 16, 0, 255, value)) return false;
    out.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace

namespace {

using Apply = std::function<bool(CliSettings&, const std::string&)>;

// A whole number within [min, max], given to assign.
template <typename Assign>
Apply Number(long long min, long long max, Assign assign) {
  // Captures by value: the returned function lives in the option table long after min, max and
  // assign have gone out of scope.
  return [=](CliSettings& s, const std::string& v) {
    long long value = 0;
    if (!ParseNumber(v, 10, min, max, value)) return false;
    assign(s, value);
    return true;
  };
}

// A switch that sets one flag.
Apply Set(bool CliSettings::*flag) {
  // The assignment's own value, true, doubles as the success result.
  return [flag](CliSettings& s, const std::string&) { return s.*flag = true; };
}

// A value that must not be empty.
Apply Text(std::string CliSettings::*field) {
  return [field](CliSettings& s, const std::string& v) {
    // The field is written even when the value is refused; the caller then gives up on the whole
    // command line.
    s.*field = v;
    return !v.empty();
  };
}

// Replaces the default list instead of adding to it, and "none" leaves it empty, so no states are
// configured.
bool FaceStates(CliSettings& s, const std::string& v) {
  std::vector<uint16_t>& states = s.options.faceStates;
  states.clear();
  if (v == "none") return true;
  size_t at = 0;
  // Runs while at <= size, not <, so that an empty last piece is still looked at and refused: for
  // "1,6," the third round starts at 4, the size, and finds nothing to parse. For "1,6,0" the last
  // piece ends at the size, 5, which moves at to 6 and ends the loop.
  while (at <= v.size()) {
    const size_t comma = std::min(v.find(',', at), v.size());
    long long state = 0;
    if (!ParseNumber(v.substr(at, comma - at), 10, 0, 65535, state)) return false;
    states.push_back(static_cast<uint16_t>(state));
    at = comma + 1;
  }
  return true;
}

// "20:5" gives pieces of 20 bytes with 5 ms between them. Both halves must parse before either is
// stored, and a piece size of 0 is refused because that value stands for whole frames in the
// switches.
bool Split(CliSettings& s, const std::string& v) {
  const size_t colon = v.find(':');
  long long piece = 0, delay = 0;
  if (colon == std::string::npos || !ParseNumber(v.substr(0, colon), 10, 1, 65541, piece) ||
      !ParseNumber(v.substr(colon + 1), 10, 0, 60000, delay))
    return false;
  s.options.faults.splitPieceBytes = static_cast<size_t>(piece);
  s.options.faults.splitDelayMs = static_cast<int>(delay);
  return true;
}

// The two halves use different bases: "11=10" forces result 10 on command 0x11, which is 17.
// Giving the same command again replaces its earlier result.
bool ForceResult(CliSettings& s, const std::string& v) {
  const size_t eq = v.find('=');
  uint8_t cmd = 0;
  long long result = 0;
  if (eq == std::string::npos || !ParseCommand(v.substr(0, eq), cmd) ||
      !ParseNumber(v.substr(eq + 1), 10, 0, 255, result))
    return false;
  s.options.faults.forcedResults[cmd] = static_cast<uint8_t>(result);
  return true;
}

// The length is optional. Without a colon, substr(0, npos) hands the whole text to ParseCommand
// and oversizedFrameLength keeps its present value; with one, the text after it must be a number,
// so "11:" is refused.
bool OversizedFrame(CliSettings& s, const std::string& v) {
  const size_t colon = v.find(':');
  uint8_t cmd = 0;
  if (!ParseCommand(v.substr(0, colon), cmd)) return false;
  if (colon != std::string::npos) {
    long long length = 0;
    if (!ParseNumber(v.substr(colon + 1), 10, 0, 65535, length)) return false;
    s.options.faults.oversizedFrameLength = static_cast<uint16_t>(length);
  }
  s.options.faults.oversizedFrameBefore = cmd;
  return true;
}

// The help's option column is this wide; a longer option has its text on the next line.
constexpr size_t kHelpColumn = 25;

}  // namespace

// Built once on first use, then shared by reference, so pointers to its rows stay valid. The row
// order is the help's order, and a row with a section text opens a new heading, so moving such a
// row moves the heading with it. Names and texts are string_views and need storage that outlives
// the table, as string literals have.
const std::vector<SimOption>& Options() {
  static const std::vector<SimOption> options{
      {"--link", 0, "PATH",
       "also make PATH a symbolic link to the terminal side (an existing\n"
       "symbolic link there is replaced, any other file is left alone)",
       Text(&CliSettings::linkPath), "The line"},
      {"--device", 0, "PATH",
       "serve this serial device instead (a null-modem cable, a socat link);\n"
       "its path is printed as the first line",
       Text(&CliSettings::devicePath)},
      {"--baud", 'b', "N",
       "line rate: bytes go out, and the host's bytes are taken in, no faster\n"
       "than an 8N1 line of N baud carries them, and a --device is set to it\n"
       "(default 115200)",
       Number(50, 4000000, [](CliSettings& s, long long v) { s.baud = static_cast<int>(v); })},
      {"--no-pacing", 0, "", "send and take bytes as fast as the line allows",
       [](CliSettings& s, const std::string&) {
         // Set can only turn a flag on; this switch has to turn one off.
         s.pacing = false;
         return true;
       }},
      {"--trace", 0, "",
       "print every frame on standard error in hex, one line each:\n"
       "\"host> \" for frames from the host, \"sim<  \" for frames to it,\n"
       "\"sim!  \" for events; frames over 48 bytes are shortened",
       Set(&CliSettings::trace)},
      {"--daemon", 0, "",
       "once the line is ready (and the --link made), print its path and\n"
       "return, serving on in the background until SIGTERM",
       Set(&CliSettings::daemon)},
      {"--pid-file", 0, "FILE",
       "write the process ID into FILE once the line is ready (to end a\n"
       "--daemon with kill $(cat FILE)); removed at the end",
       Text(&CliSettings::pidFile)},

      {"--db", 0, "FILE",
       "keep the users and the duplicate flag in this JSON file, read at\n"
       "start and rewritten on every change (default: memory only)",
       [](CliSettings& s, const std::string& v) {
         s.options.databasePath = v;
         return !v.empty();
       },
       "The module"},
      {"--max-users", 0, "N", "size of the user table, 1 to 1000 (default 100)",
       Number(1, static_cast<long long>(kMaxUserLimit),
              [](CliSettings& s, long long v) { s.options.maxUsers = static_cast<size_t>(v); })},
      {"--users", 0, "N",
       "start with users 1 to N (\"User 1\", ..., every seventh \"Zo\xC3\xAB 7\", ...,\n"
       "every tenth an admin) when the table is empty (default 0)",
       Number(0, static_cast<long long>(kMaxUserLimit),
              [](CliSettings& s, long long v) { s.options.users = static_cast<size_t>(v); })},
      {"--allow-duplicates", 0, "",
       "start with duplicate enrollment allowed (default forbidden; a name\n"
       "that is enrolled already counts as the same face)",
       [](CliSettings& s, const std::string&) { return s.options.allowDuplicates = true; }},
      {"--enroll-ms", 0, "N", "time one enrollment pass takes (default 1500)",
       Number(0, 600000,
              [](CliSettings& s, long long v) { s.options.enrollPassMs = static_cast<int>(v); })},
      {"--verify-ms", 0, "N", "time a verification takes (default 1000)",
       Number(0, 600000,
              [](CliSettings& s, long long v) { s.options.verifyMs = static_cast<int>(v); })},
      {"--face-states", 0, "LIST",
       "face states reported during each pass and verification, comma\n"
       "separated numbers, or \"none\" (default 1,6,0)",
       &FaceStates},
      {"--data-frame-size", 0, "N",
       "payload bytes per data frame of image and template chunks,\n"
       "1 to 65535 (default 4000)",
       Number(1, 65535,
              [](CliSettings& s, long long v) {
                s.options.dataFrameSize = static_cast<uint16_t>(v);
              })},

      {"--stray-bytes", 0, "HEX", "send these bytes before every frame (e.g. 01EF00EF)",
       [](CliSettings& s, const std::string& v) {
         return ParseHexBytes(v, s.options.faults.strayBytes);
       },
       "Faults (command codes CMD are hexadecimal, e.g. 11 or 0x11; results are decimal)"},
      {"--bad-check-every", 0, "N", "give every Nth frame sent a wrong check byte",
       Number(1, 1000000,
              [](CliSettings& s, long long v) {
                s.options.faults.badCheckEveryN = static_cast<unsigned>(v);
              })},
      {"--split", 0, "PIECE:MS", "send frames in pieces of PIECE bytes, MS milliseconds apart",
       &Split},
      {"--no-reply", 0, "CMD", "take command CMD but neither carry it out nor answer (repeatable)",
       [](CliSettings& s, const std::string& v) {
         uint8_t cmd = 0;
         if (!ParseCommand(v, cmd)) return false;
         // A set, so naming a command twice changes nothing.
         s.options.faults.silentCommands.insert(cmd);
         return true;
       }},
      {"--force-result", 0, "CMD=R",
       "answer command CMD at once with result R and no data, without\n"
       "carrying it out (repeatable)",
       &ForceResult},
      {"--extra-note", 0, "HEX",
       "send this note payload (note ID first, e.g. 0307) before every\n"
       "reply (repeatable)",
       [](CliSettings& s, const std::string& v) {
         std::vector<uint8_t> note;
         if (!ParseHexBytes(v, note)) return false;
         // Appended, so repeated options keep their notes in command-line order.
         s.options.faults.extraNotes.push_back(note);
         return true;
       }},
      {"--oversized-frame", 0, "CMD[:LEN]",
       "before answering CMD, send a data frame of LEN bytes (default 5000)", &OversizedFrame},
      {"--note-every", 0, "MS", "send the note 03 00 every MS milliseconds, whatever the host does",
       Number(1, 60000,
              [](CliSettings& s, long long v) {
                s.options.faults.noteEveryMs = static_cast<int>(v);
              })},
      {"--close-after", 0, "N",
       "send N bytes, then close the line instead of sending more, and exit",
       Number(0, 1LL << 40,
              [](CliSettings& s, long long v) {
                // Zero is a real limit here, different from leaving the option out, because the
                // field is an optional.
                s.options.faults.closeAfterBytes = static_cast<uint64_t>(v);
              })},
      {"--trailing-data-reply", 0, "",
       "follow the data frames of image and template chunks with a reply\n"
       "<command> 00",
       [](CliSettings& s, const std::string&) {
         return s.options.faults.trailingDataReply = true;
       }},

      {"--help", 'h', "", "show this help and exit", Set(&CliSettings::help), "Information"},
      {"--version", 'V', "", "show the version and exit", Set(&CliSettings::version)},
  };
  return options;
}

bool ParseCommandLine(const std::vector<std::string>& args, CliSettings& settings,
                      std::string& error) {
  // Both forms of each option, such as "--baud" and "-b", as the known names for the message about
  // an unknown one.
  std::vector<std::string> spellings;
  for (const SimOption& option : Options()) {
    spellings.emplace_back(option.name);
    if (option.shortName != 0) spellings.push_back(std::string("-") + option.shortName);
  }
  // Matches a long name in full, without abbreviations, and a short one only as exactly two
  // characters. "-hV" or "-b9600" therefore finds nothing and ends as an unknown option.
  const auto find = [](const std::string& name) -> const SimOption* {
    for (const SimOption& option : Options()) {
      if (name == option.name || (option.shortName != 0 && name.size() == 2 && name[0] == '-' &&
                                  name[1] == option.shortName))
        return &option;
    }
    return nullptr;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // Only the first '=' separates, so "--force-result=11=3" splits into "--force-result" and
    // "11=3", leaving the second '=' to ForceResult. Short options have no such form: "-b=9600"
    // stays whole and is not found.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    const SimOption* option = find(name);
    if (option == nullptr) {
      // A leading dash marks a mistyped option; anything else is a stray word, since the program
      // takes no positional arguments.
      error = name.rfind("-", 0) == 0 ? UnknownOptionMessage(args[i], spellings)
                                      : "unexpected argument '" + args[i] + "'";
      return false;
    }
    const bool takesValue = !option->value.empty();
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = "option '" + name + "' needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, so "--db --trace" stores "--trace" as the
      // file name. Advancing i keeps the value from being read as an option in the next round.
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    // For a switch the value is empty here and its apply function ignores it. For an option with a
    // value it may also be empty, as in "--link=", and the apply function has to refuse that
    // itself.
    if (!option->apply(settings, value)) {
      error = "invalid value '" + value + "' for " + name;
      return false;
    }
  }
  // Checked after the loop, so the order in which the two options were given does not matter.
  if (!settings.linkPath.empty() && !settings.devicePath.empty()) {
    error = "--link applies to the pseudo-terminal; it cannot go with --device";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::string text = R"(Usage: orlin-sim [OPTION]...
A simulated face-recognition module on a serial line, for trying the Orlin console and for
tests without the hardware. By default it creates a pseudo-terminal and prints the path of its
terminal side as the first line on standard output (e.g. /dev/pts/7) once it serves there;
open that path as the serial port. Everything else goes to standard error. Ctrl-C (SIGINT),
SIGTERM or SIGHUP ends it.
)";
  for (const SimOption& option : Options()) {
    if (!option.section.empty()) text += "\n" + std::string(option.section) + ":\n";
    // Both prefixes are six characters wide, so the long names line up whether or not there is a
    // short one.
    std::string line = option.shortName != 0 ? std::string("  -") + option.shortName + ", "
                                             : std::string("      ");
    line += std::string(option.name);
    if (!option.value.empty()) line += " " + std::string(option.value);
    // The 1 keeps at least one blank before the help text. "--allow-duplicates" makes a line of 24
    // characters and just fits; "--data-frame-size N" makes 25 and gets a line of its own, with
    // its text starting below.
    if (line.size() + 1 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    std::string_view help = option.help;
    for (;;) {
      const size_t end = help.find('\n');
      // The line is shorter than the column at this point, so resize only ever pads. From the
      // second round on it starts empty, which indents the further help lines to the same column.
      line.resize(kHelpColumn, ' ');
      text += line + std::string(help.substr(0, end)) + "\n";
      // Tested after the text is added, because the last piece has no newline behind it; substr
      // with npos has already taken the rest.
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      line.clear();
    }
  }
  text += R"(
Exit status: 0 after Ctrl-C, SIGTERM, SIGHUP or --close-after; 1 when the line cannot be set up or
fails; 2 for a bad command line.
)";
  return text;
}

}  // namespace orlin::sim
