// The texts of --help, "orlinctl help COMMAND" and --version.
#pragma once

#include <string>
#include <string_view>

namespace orlin::cli {

// The tool's help for an empty topic, else the help of that command ("enroll", "template").
// Empty for an unknown topic.
std::string HelpText(std::string_view topic);

std::string VersionText();

}  // namespace orlin::cli
