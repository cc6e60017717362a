// Snapshot and template transfers as the console runs them, against the simulator on a pty.
#include <gtest/gtest.h>

#include <algorithm>

#include "jpeg_decode.h"
#include "sim_link.h"

namespace orlin::test {
namespace {

using TransfersTest = SimLinkTest;

TEST_F(TransfersTest, TheFetchedSnapshotIsTheSimulatorsJpeg) {
  Bytes image;
  ASSERT_EQ(FetchSnapshot(image), 0);
  const Bytes jpeg = Module().SnapshotJpeg();
  EXPECT_EQ(image, jpeg);
  // At 4000 bytes a chunk, even the smallest picture allowed here takes six requests, so the
  // comparison also covers how the chunks are joined.
  EXPECT_GE(jpeg.size(), 20u * 1024);
  EXPECT_LE(jpeg.size(), 60u * 1024);
  const DecodedJpeg decoded = DecodeJpeg(image);
  ASSERT_FALSE(decoded.rgb.empty());
  EXPECT_EQ(decoded.width, 640);
  EXPECT_EQ(decoded.height, 480);
}

TEST_F(TransfersTest, EachSnapshotIsANewPicture) {
  Bytes first, second;
  ASSERT_EQ(FetchSnapshot(first), 0);
  ASSERT_EQ(FetchSnapshot(second), 0);
  EXPECT_NE(first, second);  // the shot number differs
  // The module keeps the latest shot, so the picture to compare with is the second one.
  EXPECT_EQ(second, Module().SnapshotJpeg());
}

struct FrameSizeCase {
  uint16_t dataFrameSize;
  size_t largestFrame;  // what the host sees for a 4000-byte chunk
};

class ImageFrameSizeTest : public SimLinkTest,
                           public ::testing::WithParamInterface<FrameSizeCase> {};

// A chunk is split into frames of at most the configured size: at 1500 a 4000-byte chunk comes as
// 1500, 1500 and 1000. At 4096 the chunk is the smaller limit, hence the 4000 in the last case.
TEST_P(ImageFrameSizeTest, ChunksArriveInFramesOfTheConfiguredSize) {
  Module().SetDataFrameSize(GetParam().dataFrameSize);
  Bytes image;
  std::vector<size_t> frames;
  ASSERT_EQ(FetchSnapshot(image, &frames), 0);
  EXPECT_EQ(image, Module().SnapshotJpeg());
  EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), GetParam().largestFrame);
  // The chunks hold every byte, none twice: frames never run past the chunk they answer.
  size_t total = 0;
  for (size_t n : frames) total += n;
  EXPECT_EQ(total, image.size());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageFrameSizeTest,
                         ::testing::Values(FrameSizeCase{1000, 1000}, FrameSizeCase{1500, 1500},
                                           FrameSizeCase{4000, 4000}, FrameSizeCase{4096, 4000}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the case
                           // for 1500 is called Frames1500.
                           return "Frames" + std::to_string(info.param.dataFrameSize);
                         });

TEST_F(TransfersTest, AnImageChunkFromTheMiddleHoldsThoseBytes) {
  Bytes image;
  ASSERT_EQ(FetchSnapshot(image), 0);
  Bytes middle;
  ASSERT_EQ(FetchImageChunk(1234, 1, middle, nullptr), 0);
  EXPECT_EQ(middle, Bytes{image[1234]});
  middle.clear();
  const uint32_t size = static_cast<uint32_t>(image.size());
  // The range ends exactly at the picture's last byte, the furthest a request may reach.
  ASSERT_EQ(FetchImageChunk(size - 10, 10, middle, nullptr), 0);
  EXPECT_EQ(middle, Bytes(image.end() - 10, image.end()));
}

TEST_F(TransfersTest, AnImageChunkOutsideThePictureIsRefused) {
  Bytes image;
  ASSERT_EQ(FetchSnapshot(image), 0);
  Bytes request;
  PutBe32(request, static_cast<uint32_t>(image.size()) - 10);
  // Eleven bytes from ten before the end run one byte past the picture. The request is the offset,
  // then the length, each four bytes with the high byte first.
  PutBe32(request, 11);
  const Answer answer = Ask(CMD_UPLOAD_IMAGE, request, 64, 1000);
  // The refusal is a proper reply: the exchange succeeds and the error is in the result.
  ASSERT_EQ(answer.rc, 0);
  EXPECT_EQ(answer.result, DEV_INVALID_PARAMETER);
}

TEST_F(TransfersTest, TemplateUploadGivesTheUsersTemplate) {
  const uint16_t id = Module().AddUser("Ann", false);
  Bytes bytes;
  ASSERT_EQ(UploadTemplate(id, bytes), 0);
  EXPECT_EQ(bytes, sim::MakeTemplate(id, "Ann"));
  EXPECT_EQ(bytes, Module().Template(id));
  const auto frames = Module().ReceivedFrames();
  ASSERT_EQ(frames.size(), 2u);
  // A zero byte, the id in two bytes, then offset and length in four each. The first request asks
  // for 4000 bytes (0F A0) from 0, the second for 128 (80) from 4000, which makes the 4128 bytes
  // of a template.
  EXPECT_EQ(frames[0].payload, (Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0x0F, 0xA0}));
  EXPECT_EQ(frames[1].payload, (Bytes{0, 0, 1, 0, 0, 0x0F, 0xA0, 0, 0, 0, 0x80}));
}

TEST_F(TransfersTest, TemplateUploadInSmallFrames) {
  // Frames smaller than a chunk make the host put each 4000-byte chunk together from several of
  // them.
  Module().SetDataFrameSize(1000);
  const uint16_t id = Module().AddUser("Ann", false);
  Bytes bytes;
  ASSERT_EQ(UploadTemplate(id, bytes), 0);
  EXPECT_EQ(bytes, sim::MakeTemplate(id, "Ann"));
}

TEST_F(TransfersTest, TemplateUploadOfAnUnknownUserEndsTheChunkAtOnce) {
  Bytes bytes;
  EXPECT_EQ(UploadTemplate(5, bytes), SDK_ERR_UNKNOWN);
}

TEST_F(TransfersTest, TemplatesDifferByUserAndStayTheSameForOne) {
  EXPECT_EQ(sim::MakeTemplate(1, "Ann"), sim::MakeTemplate(1, "Ann"));
  EXPECT_NE(sim::MakeTemplate(1, "Ann"), sim::MakeTemplate(2, "Ann"));
  EXPECT_NE(sim::MakeTemplate(1, "Ann"), sim::MakeTemplate(1, "Bob"));
  EXPECT_EQ(sim::MakeTemplate(1, "Ann").size(), sim::kTemplateSize);
}

TEST_F(TransfersTest, DownloadAndCommitReplaceAnEnrolledUsersTemplate) {
  const uint16_t ann = Module().AddUser("Ann", false);
  const uint16_t bob = Module().AddUser("Bob", false);
  Bytes bobs;
  ASSERT_EQ(UploadTemplate(bob, bobs), 0);
  ASSERT_EQ(DownloadTemplate(ann, bobs), 0);
  EXPECT_EQ(Module().Template(ann), bobs);
  // Two chunks, 4009 and 137 bytes of request, then the commit.
  const auto frames = Module().ReceivedFrames();
  // Two requests for Bob's upload, two download chunks for Ann and the commit.
  ASSERT_EQ(frames.size(), 5u);
  // Nine bytes precede the data: one leading byte, a four-byte offset and a four-byte length. So
  // 4000 bytes of template make 4009, and the remaining 128 make 137.
  EXPECT_EQ(frames[2].payload.size(), 4009u);
  EXPECT_EQ(frames[3].payload.size(), 137u);
  EXPECT_EQ(frames[4].id, CMD_TEMPLATE_COMMIT);
}

TEST_F(TransfersTest, CommitForAFreeIdCreatesTheUserFromTheTemplatesRecord) {
  // A template of this module brings its name and admin flag; a foreign one brings neither.
  const Bytes own = sim::MakeTemplate(9, "Zed", true);
  Bytes foreign = own;
  // One flipped byte at the start is enough for the module not to take the template as its own. It
  // is still stored byte for byte, as the last check shows.
  foreign[0] ^= 0xFF;
  ASSERT_EQ(DownloadTemplate(42, own), 0);
  ASSERT_EQ(DownloadTemplate(43, foreign), 0);
  const auto users = Module().Users();
  ASSERT_EQ(users.size(), 2u);
  // The id comes from the commit. The 9 that the template was made with plays no part.
  EXPECT_EQ(users[0].id, 42);
  EXPECT_EQ(users[0].name, "Zed");
  EXPECT_TRUE(users[0].admin);
  EXPECT_EQ(users[1].name, "");
  EXPECT_FALSE(users[1].admin);
  EXPECT_EQ(Module().Template(42), own);
  EXPECT_EQ(Module().Template(43), foreign);
}

TEST_F(TransfersTest, ACommitKeepsAnEnrolledUsersRecord) {
  const uint16_t ann = Module().AddUser("Ann", false);
  // For an id in use the commit replaces the template alone, so the name Zed and the admin flag
  // inside it are ignored.
  ASSERT_EQ(DownloadTemplate(ann, sim::MakeTemplate(9, "Zed", true)), 0);
  EXPECT_EQ(Module().Users()[0].name, "Ann");
  EXPECT_FALSE(Module().Users()[0].admin);
}

TEST_F(TransfersTest, NumberedUsersAtStart) {
  sim::SimOptions options = FastOptions();
  options.users = 21;
  Start(options);
  const auto users = Module().Users();
  ASSERT_EQ(users.size(), 21u);
  EXPECT_EQ(users[0].name, "User 1");
  // Users 7 and 21 get a name with a two-byte UTF-8 letter, so names outside ASCII are among the
  // numbered ones.
  EXPECT_EQ(users[6].name, "Zo\xC3\xAB 7");
  // Index 9 is id 10, an admin, while its neighbour with id 9 is not. The flag is also part of the
  // template compared below.
  EXPECT_EQ(users[9].admin, true);
  EXPECT_EQ(users[8].admin, false);
  EXPECT_EQ(Module().Template(10), sim::MakeTemplate(10, "User 10", true));
  Bytes bytes;
  ASSERT_EQ(UploadTemplate(21, bytes), 0);
  EXPECT_EQ(bytes, sim::MakeTemplate(21, "Zo\xC3\xAB 21"));
}

TEST_F(TransfersTest, ATemplateOfTheWrongSizeIsNotCommitted) {
  const uint16_t ann = Module().AddUser("Ann", false);
  // Too short, too long and empty are each refused, and the last check shows that none of them
  // touched the template Ann already had.
  EXPECT_EQ(DownloadTemplate(ann, Bytes(100, 0x11)), DEV_INVALID_PARAMETER);
  EXPECT_EQ(DownloadTemplate(ann, Bytes(10000, 0x11)),
            DEV_INVALID_PARAMETER);  // its second chunk runs past 4128 bytes
  EXPECT_EQ(DownloadTemplate(ann, {}), DEV_INVALID_PARAMETER);
  EXPECT_EQ(Module().Template(ann), sim::MakeTemplate(ann, "Ann"));
}

TEST_F(TransfersTest, ADownloadChunkThatLeavesAHoleIsRefused) {
  Bytes request{0x00};
  // Nothing has been downloaded yet, so a chunk at offset 100 would leave bytes 0 to 99 undefined.
  PutBe32(request, 100);
  PutBe32(request, 4);
  request.insert(request.end(), {1, 2, 3, 4});
  const Answer answer = Ask(CMD_TEMPLATE_DOWNLOAD, request, 64, 1000);
  ASSERT_EQ(answer.rc, 0);
  EXPECT_EQ(answer.result, DEV_INVALID_PARAMETER);
}

TEST_F(TransfersTest, ResetDropsAHalfDownloadedTemplate) {
  const uint16_t ann = Module().AddUser("Ann", false);
  Bytes request{0x00};
  PutBe32(request, 0);
  PutBe32(request, 4000);
  // A full first chunk, accepted by the module, which now waits for the 128 bytes that complete
  // 4128.
  request.resize(request.size() + 4000, 0x22);
  ASSERT_EQ(Ask(CMD_TEMPLATE_DOWNLOAD, request, 64, 5000).Code(), 0);
  ASSERT_EQ(ResetModule().Code(), 0);
  request = {0x00};
  // Without the reset this chunk would finish the template: 4000 + 128 = 4128. After it the buffer
  // is empty again, so the same offset leaves a hole, and the commit below finds nothing to store.
  PutBe32(request, 4000);
  PutBe32(request, 128);
  request.resize(request.size() + 128, 0x22);
  EXPECT_EQ(Ask(CMD_TEMPLATE_DOWNLOAD, request, 64, 5000).Code(), DEV_INVALID_PARAMETER);
  EXPECT_EQ(Ask(CMD_TEMPLATE_COMMIT, {0x00, 0x00, static_cast<uint8_t>(ann)}, 4, 2000).Code(),
            DEV_INVALID_PARAMETER);
}

}  // namespace
}  // namespace orlin::test
