// A small JSON reader: parses one value fully or fails (the backup manifest, the tests of the
// --json output).
//
// Made for text from outside: nesting is limited (kJsonMostDepth), so that no input can run the
// reader out of stack; numbers are exact integers only (an optional minus sign and decimal
// digits, within 64 bits), so that no value is rounded, cut or wrapped on its way in; a caller
// may limit the count of values, which bounds the memory the parsed tree takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlin::ops {

inline constexpr size_t kJsonMostDepth = 64;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  int64_t integer = 0;  // kNumber: the exact value
  std::string string;   // UTF-8
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  bool Has(const std::string& key) const { return kind == Kind::kObject && object.count(key) > 0; }
  const JsonValue& operator[](const std::string& key) const;
  // The number's value; 0 for any other kind.
  long long Int() const { return kind == Kind::kNumber ? integer : 0; }
};

// The value, or nothing when text is not exactly one JSON value (white space around allowed).
std::optional<JsonValue> ParseJson(const std::string& text);
// The same, with what is wrong and where ("at byte 17: ..."), and at most mostValues values
// (arrays, objects and their members all count).
std::optional<JsonValue> ParseJson(const std::string& text, std::string& error,
                                   size_t mostValues = SIZE_MAX);

}  // namespace orlin::ops
