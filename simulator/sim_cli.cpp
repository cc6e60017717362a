#include "sim_cli.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace orlin::sim {
namespace {

bool ParseNumber(const std::string& text, int base, long long min, long long max, long long& out) {
  if (text.empty()) return false;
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

bool ParseHexBytes(std::string text, std::vector<uint8_t>& out) {
  std::string digits;
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
  for (char c : text)
    if (c != ' ' && c != ':' && c != ',') digits.push_back(c);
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

bool ParseCommandLine(const std::vector<std::string>& args, CliSettings& settings,
                      std::string& error) {
  SimOptions& o = settings.options;
  FaultSwitches& f = o.faults;

  // Each flag's handler gets its value (flags without a value get an empty string).
  using Handler = std::function<bool(const std::string&)>;
  auto number = [](long long min, long long max, auto assign) {
    return [=](const std::string& v) {
      long long value = 0;
      if (!ParseNumber(v, 10, min, max, value)) return false;
      assign(value);
      return true;
    };
  };
  const std::map<std::string, std::pair<bool, Handler>> flags = {
      {"--help", {false, [&](const std::string&) { return settings.help = true; }}},
      {"-h", {false, [&](const std::string&) { return settings.help = true; }}},
      {"--version", {false, [&](const std::string&) { return settings.version = true; }}},
      {"--link",
       {true,
        [&](const std::string& v) {
          settings.linkPath = v;
          return !v.empty();
        }}},
      {"--device",
       {true,
        [&](const std::string& v) {
          settings.devicePath = v;
          return !v.empty();
        }}},
      {"--baud",
       {true, number(50, 4000000, [&](long long v) { settings.baud = static_cast<int>(v); })}},
      {"--no-pacing",
       {false,
        [&](const std::string&) {
          settings.pacing = false;
          return true;
        }}},
      {"--db",
       {true,
        [&](const std::string& v) {
          o.databasePath = v;
          return !v.empty();
        }}},
      {"--trace", {false, [&](const std::string&) { return settings.trace = true; }}},
      {"--max-users",
       {true, number(1, static_cast<long long>(kMaxUserLimit),
                     [&](long long v) { o.maxUsers = static_cast<size_t>(v); })}},
      {"--data-frame-size",
       {true, number(1, 65535, [&](long long v) { o.dataFrameSize = static_cast<uint16_t>(v); })}},
      {"--users",
       {true, number(0, static_cast<long long>(kMaxUserLimit),
                     [&](long long v) { o.users = static_cast<size_t>(v); })}},
      {"--allow-duplicates", {false, [&](const std::string&) { return o.allowDuplicates = true; }}},
      {"--enroll-ms",
       {true, number(0, 600000, [&](long long v) { o.enrollPassMs = static_cast<int>(v); })}},
      {"--verify-ms",
       {true, number(0, 600000, [&](long long v) { o.verifyMs = static_cast<int>(v); })}},
      {"--face-states",
       {true,
        [&](const std::string& v) {
          o.faceStates.clear();
          if (v == "none") return true;
          size_t at = 0;
          while (at <= v.size()) {
            const size_t comma = std::min(v.find(',', at), v.size());
            long long state = 0;
            if (!ParseNumber(v.substr(at, comma - at), 10, 0, 65535, state)) return false;
            o.faceStates.push_back(static_cast<uint16_t>(state));
            at = comma + 1;
          }
          return true;
        }}},
      {"--stray-bytes",
       {true, [&](const std::string& v) { return ParseHexBytes(v, f.strayBytes); }}},
      {"--bad-check-every",
       {true,
        number(1, 1000000, [&](long long v) { f.badCheckEveryN = static_cast<unsigned>(v); })}},
      {"--split",
       {true,
        [&](const std::string& v) {
          const size_t colon = v.find(':');
          long long piece = 0, delay = 0;
          if (colon == std::string::npos || !ParseNumber(v.substr(0, colon), 10, 1, 65541, piece) ||
              !ParseNumber(v.substr(colon + 1), 10, 0, 60000, delay))
            return false;
          f.splitPieceBytes = static_cast<size_t>(piece);
          f.splitDelayMs = static_cast<int>(delay);
          return true;
        }}},
      {"--no-reply",
       {true,
        [&](const std::string& v) {
          uint8_t cmd = 0;
          if (!ParseCommand(v, cmd)) return false;
          f.silentCommands.insert(cmd);
          return true;
        }}},
      {"--force-result",
       {true,
        [&](const std::string& v) {
          const size_t eq = v.find('=');
          uint8_t cmd = 0;
          long long result = 0;
          if (eq == std::string::npos || !ParseCommand(v.substr(0, eq), cmd) ||
              !ParseNumber(v.substr(eq + 1), 10, 0, 255, result))
            return false;
          f.forcedResults[cmd] = static_cast<uint8_t>(result);
          return true;
        }}},
      {"--extra-note",
       {true,
        [&](const std::string& v) {
          std::vector<uint8_t> note;
          if (!ParseHexBytes(v, note)) return false;
          f.extraNotes.push_back(note);
          return true;
        }}},
      {"--oversized-frame",
       {true,
        [&](const std::string& v) {
          const size_t colon = v.find(':');
          uint8_t cmd = 0;
          if (!ParseCommand(v.substr(0, colon), cmd)) return false;
          if (colon != std::string::npos) {
            long long length = 0;
            if (!ParseNumber(v.substr(colon + 1), 10, 0, 65535, length)) return false;
            f.oversizedFrameLength = static_cast<uint16_t>(length);
          }
          f.oversizedFrameBefore = cmd;
          return true;
        }}},
      {"--note-every",
       {true, number(1, 60000, [&](long long v) { f.noteEveryMs = static_cast<int>(v); })}},
      {"--close-after",
       {true,
        number(0, 1LL << 40, [&](long long v) { f.closeAfterBytes = static_cast<uint64_t>(v); })}},
      {"--trailing-data-reply",
       {false, [&](const std::string&) { return f.trailingDataReply = true; }}},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    const auto it = flags.find(name);
    if (it == flags.end()) {
      error = "unknown option " + args[i];
      return false;
    }
    const bool takesValue = it->second.first;
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      error = name + " takes no value";
      return false;
    }
    if (!it->second.second(value)) {
      error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  if (!settings.linkPath.empty() && !settings.devicePath.empty()) {
    error = "--link applies to the pseudo-terminal; it cannot go with --device";
    return false;
  }
  return true;
}

std::string HelpText() {
  return R"(Usage: orlin-sim [OPTION]...
A simulated face-recognition module on a serial line, for trying the Orlin console and for
tests without the hardware. By default it creates a pseudo-terminal and prints the path of its
terminal side as the first line on standard output (e.g. /dev/pts/7); open that path as the
serial port. Everything else goes to standard error. Ctrl-C (SIGINT), SIGTERM or SIGHUP
ends it.

The line:
  --link PATH            also make PATH a symbolic link to the terminal side (an existing
                         symbolic link there is replaced, any other file is left alone)
  --device PATH          serve this serial device instead (a null-modem cable, a socat link);
                         its path is printed as the first line
  --baud N               line rate: bytes go out, and the host's bytes are taken in, no faster
                         than an 8N1 line of N baud carries them, and a --device is set to it
                         (default 115200)
  --no-pacing            send and take bytes as fast as the line allows
  --trace                print every frame on standard error in hex, one line each:
                         "host> " for frames from the host, "sim<  " for frames to it,
                         "sim!  " for events; frames over 48 bytes are shortened

The module:
  --db FILE              keep the users and the duplicate flag in this JSON file, read at
                         start and rewritten on every change (default: memory only)
  --max-users N          size of the user table, 1 to 1000 (default 100)
  --users N              start with users 1 to N ("User 1", ..., every seventh "Zoë 7", ...,
                         every tenth an admin) when the table is empty (default 0)
  --allow-duplicates     start with duplicate enrollment allowed (default forbidden; a name
                         that is enrolled already counts as the same face)
  --enroll-ms N          time one enrollment pass takes (default 1500)
  --verify-ms N          time a verification takes (default 1000)
  --face-states LIST     face states reported during each pass and verification, comma
                         separated numbers, or "none" (default 1,6,0)
  --data-frame-size N    payload bytes per data frame of image and template chunks,
                         1 to 65535 (default 4000)

Faults (command codes CMD are hexadecimal, e.g. 11 or 0x11; results are decimal):
  --stray-bytes HEX      send these bytes before every frame (e.g. 01EF00EF)
  --bad-check-every N    give every Nth frame sent a wrong check byte
  --split PIECE:MS       send frames in pieces of PIECE bytes, MS milliseconds apart
  --no-reply CMD         take command CMD but neither carry it out nor answer (repeatable)
  --force-result CMD=R   answer command CMD at once with result R and no data, without
                         carrying it out (repeatable)
  --extra-note HEX       send this note payload (note ID first, e.g. 0307) before every
                         reply (repeatable)
  --oversized-frame CMD[:LEN]
                         before answering CMD, send a data frame of LEN bytes (default 5000)
  --note-every MS        send the note 03 00 every MS milliseconds, whatever the host does
  --close-after N        send N bytes, then close the line instead of sending more, and exit
  --trailing-data-reply  follow the data frames of image and template chunks with a reply
                         <command> 00

  -h, --help             show this help and exit
      --version          show the version and exit

Exit status: 0 after Ctrl-C, SIGTERM, SIGHUP or --close-after; 1 when the line cannot be set up or
fails; 2 for a bad command line.
)";
}

}  // namespace orlin::sim
