// Comma-separated records as spreadsheets and scripts read them: fields quoted when they hold a
// comma, a quote, a line break or edge spaces, quotes doubled, records ended by CRLF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlin::ops {

// One field, quoted only when it must be.
std::string CsvField(std::string_view field);

// One record with its CRLF.
std::string CsvRecord(const std::vector<std::string>& fields);

}  // namespace orlin::ops
