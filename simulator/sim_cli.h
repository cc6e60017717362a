// The command line of orlin-sim: flags into settings, and the help text.
#pragma once

#include <string>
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
  bool help = false;
  bool version = false;  // --version
};

// args without the program name. False and a message naming the flag for a bad command line.
bool ParseCommandLine(const std::vector<std::string>& args, CliSettings& settings,
                      std::string& error);

std::string HelpText();

}  // namespace orlin::sim
