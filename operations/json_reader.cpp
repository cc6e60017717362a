#include "json_reader.h"

#include "utf8_encoder.h"

namespace orlin::ops {

namespace {

class Reader {
 public:
  Reader(const std::string& text, size_t mostValues) : s_(text), valuesLeft_(mostValues) {}

  bool Value(JsonValue& v, size_t depth) {
    Space();
    if (i_ >= s_.size()) return Fail("the text ends where a value should be");
    if (valuesLeft_ == 0) return Fail("more values than a file of this kind can hold");
    --valuesLeft_;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      if (depth >= kJsonMostDepth)
        return Fail("nested deeper than " + std::to_string(kJsonMostDepth) + " levels");
      return c == '{' ? Object(v, depth + 1) : Array(v, depth + 1);
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      return String(v.string);
    }
    if (Literal("true")) {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = JsonValue::Kind::kBool;
      return true;
    }
    if (Literal("null")) return true;
    return Number(v);
  }

  bool AtEnd() {
    Space();
    if (i_ != s_.size()) return Fail("more text after the value");
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = "at byte " + std::to_string(i_) + ": " + what;
    return false;
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  bool Literal(const char* word) {
    const std::string w(word);
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  bool Digit(size_t at) const { return at < s_.size() && s_[at] >= '0' && s_[at] <= '9'; }
  // An exact integer: -?(0|[1-9][0-9]*), not followed by a fraction or an exponent.
  bool Number(JsonValue& v) {
    const size_t start = i_;
    const bool negative = s_[i_] == '-';
    size_t at = negative ? i_ + 1 : i_;
    if (!Digit(at)) return Fail("not a JSON value");
    // Magnitudes up to 2^63, the most a negative value may have.
    constexpr uint64_t kMost = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    const size_t first = at;
    while (Digit(at)) {
      const unsigned d = static_cast<unsigned>(s_[at] - '0');
      if (magnitude > (kMost - d) / 10) {
        i_ = start;
        return Fail("a number out of range (64-bit integers only)");
      }
      magnitude = magnitude * 10 + d;
      ++at;
    }
    if (s_[first] == '0' && at - first > 1) {
      i_ = start;
      return Fail("a number with a leading zero");
    }
    if (at < s_.size() &&
        (s_[at] == '.' || s_[at] == 'e' || s_[at] == 'E' || s_[at] == 'x' || s_[at] == 'X')) {
      i_ = start;
      return Fail("a number that is not a whole decimal (integers only)");
    }
    if (!negative && magnitude == kMost) {
      i_ = start;
      return Fail("a number out of range (64-bit integers only)");
    }
    v.kind = JsonValue::Kind::kNumber;
    v.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    i_ = at;
    return true;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool String(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        --i_;
        return Fail("a control character in a string");
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) break;
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = i_ < s_.size() ? HexDigit(s_[i_]) : -1;
            if (d < 0) return Fail("a \\u escape without four hexadecimal digits");
            code = code << 4 | static_cast<unsigned>(d);
            ++i_;
          }
          if (!AppendUtf8(out, code)) return Fail("a \\u escape of no character");
          break;
        }
        default:
          --i_;
          return Fail("an unknown escape in a string");
      }
    }
    return Fail("a string without its closing quote");
  }
  bool Array(JsonValue& v, size_t depth) {
    v.kind = JsonValue::Kind::kArray;
    ++i_;
    Space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!Value(item, depth)) return false;
      v.array.push_back(std::move(item));
      Space();
      if (i_ >= s_.size()) return Fail("an array without its closing bracket");
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return Fail("no comma or closing bracket after an array's item");
      ++i_;
    }
  }
  bool Object(JsonValue& v, size_t depth) {
    v.kind = JsonValue::Kind::kObject;
    ++i_;
    Space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      Space();
      if (i_ >= s_.size() || s_[i_] != '"') return Fail("no member name in quotes");
      const size_t keyAt = i_;
      std::string key;
      if (!String(key)) return false;
      Space();
      if (i_ >= s_.size() || s_[i_] != ':') return Fail("no colon after a member name");
      ++i_;
      JsonValue item;
      if (!Value(item, depth)) return false;
      if (!v.object.emplace(std::move(key), std::move(item)).second) {
        i_ = keyAt;
        return Fail("a member name that appears twice");
      }
      Space();
      if (i_ >= s_.size()) return Fail("an object without its closing brace");
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return Fail("no comma or closing brace after an object's member");
      ++i_;
    }
  }

  const std::string& s_;
  size_t i_ = 0;
  size_t valuesLeft_;
  std::string error_;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue kNone;
  const auto it = object.find(key);
  return it == object.end() ? kNone : it->second;
}

std::optional<JsonValue> ParseJson(const std::string& text, std::string& error, size_t mostValues) {
  Reader reader(text, mostValues);
  JsonValue value;
  if (!reader.Value(value, 0) || !reader.AtEnd()) {
    error = reader.Error();
    return std::nullopt;
  }
  return value;
}

std::optional<JsonValue> ParseJson(const std::string& text) {
  std::string error;
  return ParseJson(text, error);
}

}  // namespace orlin::ops
