/*
 * Checks that a backup manifest survives being written as JSON and read back, and that a damaged
 * one is refused with a fitting message. Both tests start from the same two-user sample. The
 * refusal test writes it once and then changes one piece of text in a fresh copy for each case, so
 * the parser meets a single defect at a time. The search texts and byte positions depend on the
 * exact spacing that ManifestJson writes, so a change to its layout needs matching changes here.
 */
#include <gtest/gtest.h>

#include <string>

#include "backup.h"

namespace orlin::ops {
namespace {

BackupManifest Sample() {
  BackupManifest m;
  m.time = "2026-12-30T09:15:02Z";
  m.port = "/dev/ttyUSB0";
  m.moduleStatus = "Standby";
  const std::string sum(64, 'a');
  m.users.push_back({1, "Ann", true, BackupFileName(1, sum), 4128, sum});
  // Any name bytes survive: a quote, a control character, bytes of no encoding.
  m.users.push_back(
      {65534, std::string("\"\x01\xE9\xFF", 4), false, BackupFileName(65534, sum), 4128, sum});
  return m;
}

TEST(BackupManifest, WrittenAndReadBackUnchanged) {
  const BackupManifest m = Sample();
  std::string error;
  const std::optional<BackupManifest> back = ParseManifest(ManifestJson(m), error);
  ASSERT_TRUE(back.has_value()) << error;
  // Comparing the two texts covers every field that is written, without a comparison operator for
  // the struct.
  EXPECT_EQ(ManifestJson(*back), ManifestJson(m));
  EXPECT_EQ(back->users[1].nameBytes, m.users[1].nameBytes);
  // The name holds the ID padded to five digits and the first 16 characters of the checksum.
  EXPECT_EQ(back->users[0].file, "user-00001-aaaaaaaaaaaaaaaa.bin");
  // A manifest without users is valid.
  EXPECT_TRUE(ParseManifest(ManifestJson(BackupManifest{}), error).has_value()) << error;
}

TEST(BackupManifest, RefusesWhatItCannotTrust) {
  const std::string good = ManifestJson(Sample());
  const struct {
    std::string from, to, cause;
  } cases[] = {
      {"\"version\": 1", "\"version\": 3", "version 3"},
      {"orlin-backup", "something", "not the manifest"},
      {"\"id\":1,", "\"id\":0,", "valid \"id\""},
      {"\"id\":65534,", "\"id\":1,", "appears twice"},
      {"\"nameBytes\":\"416e6e\"", "\"nameBytes\":\"416e6\"", "nameBytes"},
      {"user-00001-aaaaaaaaaaaaaaaa.bin", "../user-00001.bin", "plain file name"},
      {"\"admin\":true", "\"admin\":1", "admin"},
      {"\"size\":4128", "\"size\":-1", "size"},
      {std::string(64, 'a'), std::string(63, 'a'), "sha256"},
      {"{", "[", "JSON object"},
      // Numbers too large for any integer were once cast to one anyway.
      {"\"id\":1,", "\"id\":1e300,", "at byte 158: a number that is not a whole decimal"},
      {"\"version\": 1", "\"version\": 1e300", "at byte 43: a number that is not a whole decimal"},
  };
  for (const auto& c : cases) {
    std::string text = good;
    // Finds the first match only, so a text that both users share, such as the size, changes for
    // user 1 alone.
    const size_t at = text.find(c.from);
    // Stops before replace, which would throw if given npos as its position.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    std::string error;
    EXPECT_FALSE(ParseManifest(text, error).has_value()) << c.to;
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.to << ": " << error;
  }
}

}  // namespace
}  // namespace orlin::ops
