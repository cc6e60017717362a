/*
 * Checks the snapshot renderer and the user table directly, with no simulator or serial line in
 * between. The picture tests render from a fixed time text and shot number, then compare the bytes
 * or decode them and sample pixels, with wide colour margins because JPEG is lossy. The table
 * tests try the limits on ids, names and user count, then save and load through files whose names
 * carry the process id. Loading is checked on a separate table, so the values found there come
 * from the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "jpeg_decode.h"
#include "snapshot_image.h"
#include "user_database.h"

namespace orlin::sim {
namespace {

TEST(SnapshotImage, IsAJpegOfTheExpectedSizeAndLook) {
  const std::vector<uint8_t> jpeg = RenderSnapshotJpeg("2024-05-01 12:34:56", 1);
  ASSERT_GE(jpeg.size(), 4u);
  // A JPEG starts with the marker FF D8 and ends with FF D9, so a cut-off picture fails here
  // before it is decoded.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  EXPECT_GE(jpeg.size(), 20u * 1024);
  EXPECT_LE(jpeg.size(), 60u * 1024);
  const test::DecodedJpeg image = test::DecodeJpeg(jpeg);
  ASSERT_FALSE(image.rgb.empty());
  ASSERT_EQ(image.width, kSnapshotWidth);
  ASSERT_EQ(image.height, kSnapshotHeight);
  // The red banner that carries the "SIMULATED MODULE" lettering, white letters on it, the
  // blue-grey sensor background above it and the dark band at the foot.
  const auto banner = image.At(5, 25);
  EXPECT_GT(banner.red, 150);
  EXPECT_LT(banner.green, 90);
  const auto background = image.At(5, 5);
  EXPECT_GT(background.blue, background.red);
  const auto band = image.At(5, 470);
  EXPECT_LT(band.red + band.green + band.blue, 3 * 80);
  // The lettering: the banner's rows hold white pixels between its red ones.
  int white = 0;
  for (int x = 0; x < kSnapshotWidth; ++x) {
    const auto p = image.At(x, 48);
    if (p.red > 200 && p.green > 200 && p.blue > 200) ++white;
  }
  EXPECT_GT(white, 20);
}

TEST(SnapshotImage, TheTimeAndNumberChangeThePicture) {
  const auto a = RenderSnapshotJpeg("2024-05-01 12:34:56", 1);
  // Equal arguments must give equal bytes; only then do the two differences below prove that the
  // time and the number are drawn.
  EXPECT_EQ(a, RenderSnapshotJpeg("2024-05-01 12:34:56", 1));
  EXPECT_NE(a, RenderSnapshotJpeg("2024-05-01 12:34:57", 1));
  EXPECT_NE(a, RenderSnapshotJpeg("2024-05-01 12:34:56", 2));
}

TEST(SnapshotImage, LocalTimeTextHasItsFixedForm) {
  const std::string text = LocalTimeText();
  // Ten characters of date, a space and eight of time make 19, the form of the literals used
  // above.
  ASSERT_EQ(text.size(), 19u);
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[10], ' ');
  EXPECT_EQ(text[13], ':');
}

TEST(UserDatabase, GivesTheLowestFreeIdAndKeepsTheMaximum) {
  UserDatabase db(3, false);
  db.Add(db.LowestFreeId(), "a", false);
  db.Add(db.LowestFreeId(), "b", false);
  db.Add(db.LowestFreeId(), "c", false);
  EXPECT_TRUE(db.Full());
  EXPECT_TRUE(db.Remove(2));
  // Ids start at 1 and a gap is filled before the table grows: with 1 and 3 left, the next is 2,
  // not 4.
  EXPECT_EQ(db.LowestFreeId(), 2);
  EXPECT_EQ(db.Ids(), (std::vector<uint16_t>{1, 3}));
  // A maximum out of range is pulled to the nearest limit: 5000 becomes kMaxUserLimit and 0
  // becomes 1.
  EXPECT_EQ(UserDatabase(5000, false).MaxUsers(), kMaxUserLimit);
  EXPECT_EQ(UserDatabase(0, false).MaxUsers(), 1u);
}

TEST(UserDatabase, NamesAreCutToTheirField) {
  UserDatabase db(10, false);
  EXPECT_EQ(db.Add(1, std::string(40, 'n'), false).name, std::string(32, 'n'));
}

TEST(UserDatabase, SaveAndLoadKeepEverything) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("orlin-db-unit-" + std::to_string(::getpid()) + ".json");
  UserDatabase db(10, true);
  db.Add(4, "Ann", true);
  // The name holds a byte above 127 and two control characters, which can't go into JSON as they
  // are. The replaced template shows that stored bytes win over generated ones.
  db.Add(9, std::string("\xE9\x01\x7F", 3), false).faceTemplate.assign(kTemplateSize, 0xAB);
  std::string error;
  ASSERT_TRUE(db.Save(path.string(), &error)) << error;
  // Built with duplicates off, so the true found after loading can only come from the file.
  UserDatabase loaded(10, false);
  ASSERT_TRUE(loaded.Load(path.string(), &error)) << error;
  EXPECT_TRUE(loaded.AllowDuplicates());
  ASSERT_EQ(loaded.Ids(), (std::vector<uint16_t>{4, 9}));
  EXPECT_TRUE(loaded.Find(4)->admin);
  EXPECT_EQ(loaded.Find(4)->faceTemplate, MakeTemplate(4, "Ann", true));
  EXPECT_EQ(loaded.Find(9)->name, std::string("\xE9\x01\x7F", 3));
  EXPECT_EQ(loaded.Find(9)->faceTemplate, std::vector<uint8_t>(kTemplateSize, 0xAB));
  std::filesystem::remove(path);
}

TEST(UserDatabase, AMissingFileIsAnEmptyTable) {
  UserDatabase db(10, false);
  std::string error;
  // A first start has no file yet, so this counts as success, unlike a file that exists but can't
  // be used.
  EXPECT_TRUE(db.Load("/nonexistent/orlin/users.json", &error));
  EXPECT_EQ(db.Count(), 0u);
}

TEST(UserDatabase, MoreUsersThanTheMaximumAreRefused) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("orlin-db-max-" + std::to_string(::getpid()) + ".json");
  { std::ofstream(path) << R"({"users": [{"id": 1}, {"id": 2}]})"; }
  UserDatabase db(1, false);
  std::string error;
  // Two users do not fit a table for one. The load fails as a whole instead of keeping the first.
  EXPECT_FALSE(db.Load(path.string(), &error));
  EXPECT_NE(error.find("maximum"), std::string::npos);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace orlin::sim
