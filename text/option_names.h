// Messages about the command line that every program spells the same way: an option nobody
// knows, named as typed, with the nearest known one when it is close enough to be a typo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlin {

// The known name nearest to typed by edit distance (insertions, deletions, substitutions and
// swaps of neighbours), if it takes at most one edit per three characters (at least one, at
// most three); empty otherwise or when two are equally near.
std::string NearestName(std::string_view typed, const std::vector<std::string>& known);

// "unknown option '--prot'; did you mean '--port'?", or "unknown option '--x'" when nothing
// is near. known holds the options as typed ("--port", "-p"); typed is cut at its '='.
std::string UnknownOptionMessage(std::string_view typed, const std::vector<std::string>& known);

}  // namespace orlin
