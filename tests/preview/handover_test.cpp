// The lock-free hand-overs between the streaming thread and the threads that show pictures
// or stop the preview, each with a real second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "delivery_gate.h"
#include "memory_frame_sink.h"
#include "triple_buffer.h"

namespace DShowPreview::test {
namespace {

TEST(TripleBufferIndex, WriterReaderAndMiddleAlwaysHoldDifferentSlots) {
  TripleBufferIndex index;
  EXPECT_FALSE(index.TakeLatest());
  for (int round = 0; round < 10; ++round) {
    const int written = index.WriterSlot();
    index.Publish();
    EXPECT_NE(index.WriterSlot(), written);
    if (round % 3 != 2) {
      ASSERT_TRUE(index.TakeLatest());
      EXPECT_EQ(index.ReaderSlot(), written);
      EXPECT_FALSE(index.TakeLatest());  // nothing newer
    }
    EXPECT_NE(index.WriterSlot(), index.ReaderSlot());
  }
}

TEST(TripleBufferIndex, TheLatestPublishedWins) {
  TripleBufferIndex index;
  index.Publish();
  const int second = index.WriterSlot();
  index.Publish();
  ASSERT_TRUE(index.TakeLatest());
  EXPECT_EQ(index.ReaderSlot(), second);
}

// A producer writes numbered pictures, each filled with its number, as fast as it can; the
// reader must only ever see whole pictures, in increasing order, and at last the final one.
TEST(MemoryFrameSink, AReaderOnAnotherThreadSeesWholePicturesLatestFirst) {
  constexpr uint32_t kFrames = 3000;
  MemoryFrameSink sink(ClientSize{64, 16});
  std::thread producer([&] {
    for (uint32_t n = 1; n <= kFrames; ++n) {
      const Canvas c = sink.BeginFrame(64, 16);
      ASSERT_NE(c.pixels, nullptr);
      for (int y = 0; y < c.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(c.pixels + y * c.stride);
        for (int x = 0; x < c.width; ++x) row[x] = n;
      }
      sink.EndFrame();
    }
  });
  uint32_t last = 0;
  int taken = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (last != kFrames && std::chrono::steady_clock::now() < deadline) {
    if (!sink.TakeLatest()) {
      std::this_thread::yield();
      continue;
    }
    const MemoryPicture& p = sink.Latest();
    const uint32_t n = p.At(0, 0);
    for (uint32_t word : p.words) ASSERT_EQ(word, n) << "a picture mixed from two frames";
    ASSERT_GT(n, last);
    last = n;
    ++taken;
  }
  producer.join();
  EXPECT_EQ(last, kFrames);
  EXPECT_GE(taken, 1);
  EXPECT_EQ(sink.FramesCompleted(), kFrames);
}

TEST(MemoryFrameSink, ClientSizeChangesTogetherFromAnyThread) {
  MemoryFrameSink sink;
  EXPECT_EQ(sink.ClientSizeNow().width, 0);
  std::atomic<bool> done{false};
  std::thread resizer([&] {
    for (int i = 1; i <= 5000; ++i) sink.SetClientSize({i, i});
    done = true;
  });
  while (!done) {
    const ClientSize s = sink.ClientSizeNow();
    ASSERT_EQ(s.width, s.height);
  }
  resizer.join();
  EXPECT_EQ(sink.ClientSizeNow().width, 5000);
}

TEST(DeliveryGate, PassesOnlyWhileOpen) {
  DeliveryGate gate;
  EXPECT_FALSE(gate.Enter());
  gate.Open();
  ASSERT_TRUE(gate.Enter());
  gate.Leave();
  gate.CloseAndDrain();
  EXPECT_FALSE(gate.Enter());
}

// A streaming thread passes frames through the gate while the control thread closes it: once
// CloseAndDrain returns, no frame is inside and none gets in.
TEST(DeliveryGate, AfterCloseAndDrainNoFrameIsInsideOrGetsIn) {
  for (int round = 0; round < 20; ++round) {
    DeliveryGate gate;
    gate.Open();
    std::atomic<int> inside{0};
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
    std::atomic<bool> stop{false};
    std::atomic<int> passed{0};
    std::atomic<int> attempts{0};
    std::thread streaming([&] {
      while (!stop) {
        attempts.fetch_add(1);
        if (!gate.Enter()) continue;
        inside.fetch_add(1);
        if (closed) afterClose.fetch_add(1);
        passed.fetch_add(1);
        inside.fetch_sub(1);
        gate.Leave();
      }
    });
    while (passed.load() < 1 + round % 5) std::this_thread::yield();
    gate.CloseAndDrain();
    closed = true;
    EXPECT_EQ(inside.load(), 0);
    // Let the streaming thread knock at the closed gate a good many times.
    const int knocked = attempts.load();
    while (attempts.load() < knocked + 200) std::this_thread::yield();
    stop = true;
    streaming.join();
    EXPECT_EQ(afterClose.load(), 0);
  }
}

}  // namespace
}  // namespace DShowPreview::test
