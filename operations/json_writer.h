// A small JSON writer (the --json output, the backup manifest): objects, arrays, strings,
// integers, booleans.
//
// Strings are taken as UTF-8 (see utf8.h) and written with JSON's escapes; nothing else is
// checked. Keys and values are written in the order given. Not thread-safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlin::ops {

// The JSON string literal of text, quotes included: " \ and the control characters escaped.
std::string JsonQuoted(std::string_view utf8);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // Inside an object, before each value.
  JsonWriter& Key(std::string_view utf8);
  JsonWriter& String(std::string_view utf8);
  JsonWriter& Number(int64_t value);
  JsonWriter& Bool(bool value);

  // Shorthands for one member of an object.
  JsonWriter& Member(std::string_view key, std::string_view utf8) { return Key(key).String(utf8); }
  JsonWriter& Member(std::string_view key, const char* utf8) { return Key(key).String(utf8); }
  JsonWriter& Member(std::string_view key, bool value) { return Key(key).Bool(value); }
  template <std::integral T>
  requires(!std::same_as<T, bool>) JsonWriter& Member(std::string_view key, T value) {
    return Key(key).Number(static_cast<int64_t>(value));
  }

  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();

  std::string text_;
  // One entry per open object or array: true until its first element is written.
  std::vector<bool> first_;
  bool afterKey_ = false;
};

}  // namespace orlin::ops
