// The reading thread's sample stock: a sample whose last reference goes is reused with fresh
// properties, its payload freed; samples released on other threads, before and after the
// reading thread closes the stock, all come back and every payload is freed exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "components/splitter/PacketSample.h"
#include "components/splitter/PacketSampleRecycler.h"
#include "platform/dshow/FreeStandingSample.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

namespace {

std::atomic<int> freedPayloads{0};

// Under ThreadSanitizer a sample carries a copy of its payload and the packet's own buffer
// is freed when the sample is filled (see PacketSample).
#if defined(__SANITIZE_THREAD__)
constexpr int kFreedWhenFilled = 1;
#else
constexpr int kFreedWhenFilled = 0;
#endif

// A packet whose payload counts its own free.
AVPacket* CountedPacket(uint8_t fill, int size = 64) {
  AVPacket* packet = av_packet_alloc();
  auto* bytes = static_cast<uint8_t*>(av_malloc(size_t(size)));
  std::fill(bytes, bytes + size, fill);
  packet->buf = av_buffer_create(
      bytes, size_t(size),
      [](void*, uint8_t* data) {
        av_free(data);
        ++freedPayloads;
      },
      nullptr, 0);
  packet->data = bytes;
  packet->size = size;
  return packet;
}

ComPtr<PacketSample> Take(PacketSampleRecycler& recycler, uint8_t fill) {
  AVPacket* packet = CountedPacket(fill);
  ComPtr<PacketSample> sample = recycler.Take(packet);
  av_packet_free(&packet);
  return sample;
}

}  // namespace

TEST(PacketSampleRecycler, AReusedSampleHasFreshPropertiesAndTheNewPayload) {
  freedPayloads = 0;
  PacketSampleRecycler* recycler = PacketSampleRecycler::Create();
  ASSERT_NE(recycler, nullptr);
  ComPtr<PacketSample> first = Take(*recycler, 0x11);
  ASSERT_TRUE(first);
  ComPtr<IFreeStandingSample> marker;
  EXPECT_EQ(first->QueryInterface(IID_IFreeStandingSample, reinterpret_cast<void**>(marker.GetAddressOf())), S_OK);
  marker.Reset();
  REFERENCE_TIME start = 5, stop = 9;
  first->SetTime(&start, &stop);
  first->SetSyncPoint(TRUE);
  first->SetDiscontinuity(TRUE);
  first->SetPreroll(TRUE);
  CMediaType type(MEDIATYPE_Video);
  first->SetMediaType(&type);
  PacketSample* const object = first.Get();
  first.Reset();  // back to the stock; its payload is freed when the reading thread restocks

  ComPtr<PacketSample> second = Take(*recycler, 0x22);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.Get(), object) << "the returned object is reused";
  EXPECT_EQ(freedPayloads, 1 + kFreedWhenFilled);
  BYTE* data = nullptr;
  ASSERT_EQ(second->GetPointer(&data), S_OK);
  EXPECT_EQ(data[0], 0x22);
  EXPECT_EQ(second->GetActualDataLength(), 64);
  EXPECT_EQ(second->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(second->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(second->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(second->IsPreroll(), S_FALSE);
  AM_MEDIA_TYPE* changed = nullptr;
  EXPECT_EQ(second->GetMediaType(&changed), S_FALSE);
  second.Reset();
  recycler->Close();  // the last use: the stock and the recycler go
  EXPECT_EQ(freedPayloads, 2);
}

// Four threads release what the reading thread hands them while it keeps taking; it closes
// the stock while they still hold samples, which they release afterwards.
TEST(PacketSampleRecycler, SamplesReleasedOnOtherThreadsAroundTheCloseAllComeBack) {
  freedPayloads = 0;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;
  PacketSampleRecycler* recycler = PacketSampleRecycler::Create();
  ASSERT_NE(recycler, nullptr);
  std::vector<std::vector<ComPtr<PacketSample>>> handed(kThreads);
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    ComPtr<PacketSample> sample = Take(*recycler, uint8_t(i));
    ASSERT_TRUE(sample);
    handed[size_t(i % kThreads)].push_back(std::move(sample));
  }
  std::atomic<bool> closed{false};
  std::vector<std::thread> releasers;
  for (int t = 0; t < kThreads; ++t)
    releasers.emplace_back([&, t] {
      auto& mine = handed[size_t(t)];
      for (size_t i = 0; i < mine.size() / 2; ++i) mine[i].Reset();  // before the close
      while (!closed) std::this_thread::yield();
      for (auto& s : mine) s.Reset();  // after it: the last one deletes the recycler
    });
  // Meanwhile the reading thread reuses what comes back.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(Take(*recycler, 0x33));
  recycler->Close();
  closed = true;
  for (auto& t : releasers) t.join();
  EXPECT_EQ(freedPayloads, kThreads * kPerThread + 2000);
}
