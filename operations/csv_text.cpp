#include "csv_text.h"

namespace orlin::ops {

std::string CsvField(std::string_view field) {
  const bool edgeSpace = !field.empty() && (field.front() == ' ' || field.back() == ' ');
  if (!edgeSpace && field.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(field);
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string record;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) record += ',';
    record += CsvField(fields[i]);
  }
  return record + "\r\n";
}

}  // namespace orlin::ops
