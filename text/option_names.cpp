#include "option_names.h"

#include <algorithm>

namespace orlin {

namespace {

// Optimal string alignment distance: a swap of two neighbours counts as one edit.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(std::string_view typed, const std::vector<std::string>& known) {
  // Long names only: a distance over a handful of characters says little, and an argument of
  // hundreds of bytes costs a table of its square.
  constexpr size_t kLongest = 64;
  if (typed.empty() || typed.size() > kLongest) return {};
  const size_t allowed = std::clamp<size_t>(typed.size() / 3, 1, 3);
  std::string best;
  size_t bestDistance = allowed + 1;
  bool tie = false;
  for (const std::string& name : known) {
    if (name.size() > kLongest) continue;
    const size_t distance = EditDistance(typed, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance && name != best) {
      tie = true;
    }
  }
  if (bestDistance > allowed || tie) return {};
  return best;
}

std::string UnknownOptionMessage(std::string_view typed, const std::vector<std::string>& known) {
  const std::string_view name = typed.substr(0, typed.find('='));
  std::string message = "unknown option '" + std::string(name) + "'";
  // A single dash and a letter is too short to guess from.
  if (name.size() > 2) {
    if (const std::string near = NearestName(name, known); !near.empty())
      message += "; did you mean '" + near + "'?";
  }
  return message;
}

}  // namespace orlin
