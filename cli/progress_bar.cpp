#include "progress_bar.h"

#include <algorithm>

namespace orlin::cli {

std::string ProgressText(uint64_t done, uint64_t total, int width) {
  if (width < 1) width = 1;
  done = std::min(done, total);
  // In thousandths, so that huge sizes cannot overflow the products.
  const uint64_t permille =
      total == 0 ? 1000 : static_cast<uint64_t>(static_cast<long double>(done) * 1000 / total);
  const auto cells = static_cast<int>(permille * static_cast<uint64_t>(width) / 1000);
  std::string line = "[";
  line.append(static_cast<size_t>(cells), '#');
  line.append(static_cast<size_t>(width - cells), ' ');
  line += "]  " + std::to_string(done) + "/" + std::to_string(total) + " bytes  " +
          std::to_string(permille / 10) + "%";
  return line;
}

}  // namespace orlin::cli
