// The backup manifest's reader and its checks over any text: whatever it accepts is a manifest a
// restore can trust, and reads back unchanged once written; whatever it refuses says why.
//
// Input: the text of manifest.json, as it would be read from a backup folder.
#include <set>
#include <string>

#include "backup.h"
#include "fuzz_check.h"
#include "fuzz_entries.h"
#include "json_reader.h"

namespace orlin::fuzz {
namespace {

bool LowerHex(const std::string& text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

void CheckJsonError(const std::string& text) {
  std::string error;
  if (ops::ParseJson(text, error)) return;
  // "at byte N: ...", with N within the text.
  Check(error.rfind("at byte ", 0) == 0, "a JSON error says where it is");
  const size_t colon = error.find(':');
  Check(colon != std::string::npos && colon > 8 && colon + 2 < error.size(),
        "a JSON error says what it is");
  if (colon == std::string::npos || colon <= 8) return;
  const std::string number = error.substr(8, colon - 8);
  Check(number.find_first_not_of("0123456789") == std::string::npos,
        "a JSON error's place is a byte offset");
  if (number.size() < 19)
    Check(std::stoull(number) <= text.size(), "a JSON error is within the text");
}

// Outside its strings, a text the reader accepted has only the words true, false, null and
// whole decimals of at most 19 digits: no number was rounded, cut or read as another base.
void CheckWordsAreExact(const std::string& text) {
  bool inString = false;
  std::string word;
  auto endWord = [&] {
    if (word.empty()) return;
    const size_t digits = word[0] == '-' ? 1 : 0;
    const bool literal = word == "true" || word == "false" || word == "null";
    const bool whole = word.size() > digits && word.size() - digits <= 19 &&
                       word.find_first_not_of("0123456789", digits) == std::string::npos &&
                       (word[digits] != '0' || word.size() == digits + 1);
    Check(literal || whole, "an accepted manifest's numbers are whole decimals as written");
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      endWord();
      inString = true;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ',' || c == ':' ||
               c == '[' || c == ']' || c == '{' || c == '}') {
      endWord();
    } else {
      word.push_back(c);
    }
  }
  endWord();
}

void CheckManifest(const ops::BackupManifest& m) {
  Check(m.version == ops::kBackupFormatVersion, "an accepted manifest has this program's version");
  Check(m.users.size() <= 65534, "an accepted manifest has at most 65534 users");
  std::set<uint16_t> ids;
  std::set<std::string> files;
  for (const ops::BackupEntry& u : m.users) {
    Check(u.id >= 1 && u.id <= 65534, "an accepted user's ID is 1 to 65534");
    Check(ids.insert(u.id).second, "an accepted manifest names each ID once");
    Check(files.insert(u.file).second, "an accepted manifest names each file once");
    Check(u.size == 4128, "an accepted template is 4128 bytes");
    Check(u.nameBytes.size() <= 32, "an accepted name fits the module's field");
    Check(u.sha256.size() == 64 && LowerHex(u.sha256), "an accepted sum is 64 hex digits");
    Check(!u.file.empty() && u.file != "." && u.file != ".." && u.file != ops::kManifestFileName &&
              u.file.find_first_of(std::string("/\\:\0", 4)) == std::string::npos,
          "an accepted file is a plain name inside the folder");
  }
}

}  // namespace

int FuzzManifest(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckJsonError(text);
  std::string error;
  const std::optional<ops::BackupManifest> m = ops::ParseManifest(text, error);
  if (!m) {
    Check(!error.empty(), "a refused manifest says why");
    return 0;
  }
  CheckManifest(*m);
  CheckWordsAreExact(text);
  // Written again, it reads back as the same manifest.
  const std::string written = ops::ManifestJson(*m);
  std::string again;
  const std::optional<ops::BackupManifest> back = ops::ParseManifest(written, again);
  Check(back.has_value(), "a written manifest reads back");
  if (back) Check(ops::ManifestJson(*back) == written, "a written manifest reads back unchanged");
  return 0;
}

}  // namespace orlin::fuzz
