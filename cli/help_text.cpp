/*
 * Builds the tool's help, one command's help and the version line as plain strings. The general
 * help is a chain of constant pieces around a listing generated from the command table, so a new
 * table row with a synopsis shows up without a change here. The pieces are fragments, some of
 * which stop in the middle of a section, and they read right only in the order in which HelpText
 * joins them. The help of one command comes from its own table row instead.
 */
#include "help_text.h"

#include "command_table.h"
#include "orlin_version.h"

namespace orlin::cli {

namespace {

// Ends with the heading "Commands:" and a line break, so the output of CommandListing has to
// follow directly.
constexpr const char* kToolHelpHead =
    R"~(Usage: orlinctl [--port PORT] [--baud N] [--json] [--trace] COMMAND [ARGS]
       orlinctl (-m NAME[,NAME...] | --site SITE | --all) [-j N] COMMAND [ARGS]
       orlinctl ports | help [COMMAND] | --help | --version

Runs one command of the face-recognition module on a serial port and prints the
console's log lines for it, one per line, as the operator would see them. With -m,
--site or --all it runs the command on named modules of the inventory, each in a
process of its own, and prints one block per module.

Commands:
)~";

// The options and exit statuses: the port's forms, the inventory's place and the signals are
// the platform's, the rest is the same text on both.
#ifdef _WIN32
constexpr const char* kPortOption = R"~(
Options:
  -p, --port PORT   serial port: COM5, COM12 or \\.\COM12 ('orlinctl ports' lists
                    them), or rfc2217://HOST:PORT (RFC 2217) or socket://HOST:PORT
                    (raw TCP) on another machine; default: the environment variable
                    ORLIN_PORT
)~";
// Goes on with the --inventory FILE entry that closes kOtherOptions, so it has to come right after
// that piece; the 20 blanks match the column of the other descriptions.
constexpr const char* kInventoryDefault =
    R"~(                    the inventory (default %APPDATA%\orlin\modules.toml): one
                    [NAME] table per module with port = "...", and optionally
                    baud = N and site = "..."
)~";
constexpr const char* kExitStatus = R"~(
Exit status: 0 success, 1 the module reported an error, 2 a host-side failure
(the port does not open, I/O failure, time-out, file error), 64 usage error,
130 interrupted by Ctrl-C or Ctrl-Break, 141 standard output closed (the exchange
is cancelled, no partial file is left, and the module is reset; a second Ctrl-C
ends the tool at once). A cancelled command's last line is "Cancelled." (JSON:
"cancelled": true, "text": "Cancelled.").
Hints about the line ("Nothing answers on COM5 ...") go to standard error.
)~";
#else
// The line break right after the opening parenthesis is part of the text: it sets "Options:" apart
// from the command listing.
constexpr const char* kPortOption = R"~(
Options:
  -p, --port PORT   serial port: ttyUSB0 (= /dev/ttyUSB0), ./link or any path such
                    as /dev/serial/by-id/..., or rfc2217://HOST:PORT (RFC 2217, e.g.
                    ser2net's telnet(rfc2217)) or socket://HOST:PORT (raw TCP) on
                    another machine; default: the environment variable ORLIN_PORT
)~";
constexpr const char* kInventoryDefault =
    R"~(                    the inventory (default $XDG_CONFIG_HOME/orlin/modules.toml,
                    else ~/.config/orlin/modules.toml): one [NAME] table per
                    module with port = "...", and optionally baud = N and site = "..."
)~";
constexpr const char* kExitStatus = R"~(
Exit status: 0 success, 1 the module reported an error, 2 a host-side failure
(the port does not open, I/O failure, time-out, file error), 64 usage error,
130 interrupted by Ctrl-C, 143 by SIGTERM, 129 by SIGHUP, 141 standard output
closed (the exchange is cancelled, no partial file is left, and the module is
reset; a second signal ends the tool at once). A cancelled command's last line
is "Cancelled." (JSON: "cancelled": true, "text": "Cancelled.").
Hints about the line ("Nothing answers on ...") go to standard error.
)~";
#endif

constexpr const char* kOtherOptions =
    R"~(  -b, --baud N      baud rate (default 115200); the line is 8N1 without flow control
      --json        print one JSON object for the command instead of the log lines
      --trace       print every frame sent and received in hex on standard error
  -m, --module NAME[,NAME...]
                    the named modules of the inventory instead of --port (repeatable)
      --site SITE   the inventory's modules of that site (repeatable)
      --all         every module of the inventory
  -j, --jobs N      modules at a time, 1 to 16 (default: all of them, at most 16)
      --inventory FILE
)~";

constexpr const char* kHelpOptions =
    R"~(  -h, --help        show this help; after a command, that command's help
  -V, --version     print the version
)~";

// Opens in the middle of the exit status section, which it continues for runs on several modules.
constexpr const char* kToolHelpEnd =
    R"~(On named modules: the worst of the modules' exit statuses; Ctrl-C is passed on to
every module's process, which resets its module; --json gives one object per
module a line, with "module" and "port" added; backup DIR writes DIR/NAME for each
module, restore and diff read DIR/NAME when there is such a folder, else DIR.

'orlinctl help COMMAND' shows more about a command.
)~";

// The summaries start in this column, on the next line when the synopsis reaches it.
constexpr size_t kSummaryColumn = 31;

// "  status                       read the module's state", one entry per listed command.
std::string CommandListing() {
  std::string out;
  for (const CommandRow& row : Commands()) {
    if (row.synopsis.empty()) continue;
    std::string line = "  " + std::string(row.synopsis);
    // At least two blanks stay between synopsis and summary. An indented synopsis of 29 characters
    // still fits, as 29 + 2 = 31; one of 30 gets a line of its own and the summary starts on the
    // next.
    if (line.size() + 2 > kSummaryColumn) {
      out += line + "\n";
      line.clear();
    }
    std::string_view summary = row.summary;
    for (;;) {
      const size_t end = summary.find('\n');
      // Pads without cutting, since the line holds at most 29 characters here; after a cleared
      // line it gives 31 blanks, which aligns the further lines of a summary.
      line.resize(kSummaryColumn, ' ');
      line += summary.substr(0, end);
      out += line + "\n";
      if (end == std::string_view::npos) break;
      summary.remove_prefix(end + 1);
      line.clear();
    }
  }
  return out;
}

}  // namespace

std::string HelpText(std::string_view topic) {
  // The chain is added from the left, so the std::string from CommandListing as second operand
  // makes each later + a string one; two const char* pieces at the front would not compile.
  if (topic.empty())
    return kToolHelpHead + CommandListing() + kPortOption + kOtherOptions + kInventoryDefault +
           kHelpOptions + kExitStatus + kToolHelpEnd;
  const CommandRow* row = FindWord(topic);
  // A known word without help text gives the same empty string as an unknown one, so the caller
  // cannot tell them apart.
  if (row == nullptr || row->help.empty()) return {};
  return std::string(row->help) +
         "\nEvery command takes the global options --port, --baud, --json and --trace\n"
         "(see 'orlinctl --help').\n";
}

std::string VersionText() { return std::string("orlinctl ") + ORLIN_VERSION + "\n"; }

}  // namespace orlin::cli
