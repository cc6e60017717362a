// Command-line arguments for the parser tests, written as ASCII on every platform.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace orlin::cli::test {

inline NativeString Native(std::string_view ascii) {
  return NativeString(ascii.begin(), ascii.end());
}

inline std::vector<NativeString> Args(std::initializer_list<std::string_view> args) {
  std::vector<NativeString> out;
  for (std::string_view a : args) out.push_back(Native(a));
  return out;
}

}  // namespace orlin::cli::test
