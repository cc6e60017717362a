// A small JSON reader: parses one value fully or fails (the backup manifest, the tests of the
// --json output).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlin::ops {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  bool Has(const std::string& key) const { return kind == Kind::kObject && object.count(key) > 0; }
  const JsonValue& operator[](const std::string& key) const;
  long long Int() const { return static_cast<long long>(number); }
};

// The value, or nothing when text is not exactly one JSON value (white space around allowed).
std::optional<JsonValue> ParseJson(const std::string& text);

}  // namespace orlin::ops
