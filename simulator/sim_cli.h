// The command line of orlin-sim: one table of its options, which the parser and the help
// text both read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "baud_rates.h"
#include "sim_options.h"

namespace orlin::sim {

struct CliSettings {
  SimOptions options;      // baud and trace are filled in by main from the fields below
  std::string linkPath;    // --link
  std::string devicePath;  // --device; empty = a new pseudo-terminal
  int baud = kDefaultBaudRate;
  bool pacing = true;
  bool trace = false;
  bool daemon = false;  // --daemon: return once the line is ready, serve in the background
  std::string pidFile;  // --pid-file
  bool help = false;
  bool version = false;  // --version
};

struct SimOption {
  std::string_view name;   // "--link"
  char shortName;          // 'b' for -b; 0: none
  std::string_view value;  // what it takes, for the help ("PATH"); empty: a switch
  // The help's text beside it; further lines after '\n'.
  std::string_view help;
  // Stores the value; false for a value it cannot take.
  std::function<bool(CliSettings&, const std::string&)> apply;
  std::string_view section = {};  // the heading this option starts; empty: the one before
};

// In the order of the help.
const std::vector<SimOption>& Options();

// args without the program name. False and a message naming the flag for a bad command line.
bool ParseCommandLine(const std::vector<std::string>& args, CliSettings& settings,
                      std::string& error);

std::string HelpText();

}  // namespace orlin::sim
