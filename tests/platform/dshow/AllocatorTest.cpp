// Media types, samples and the memory allocator.
#include <future>

#include "tests/platform/dshow/GraphTestFilters.h"

#include "platform/dshow/MemAllocator.h"

using namespace dshowtest;

// Checks who owns memory and when buffers move between an allocator and its users. A media type
// owns its format block, so copies must not share it. An allocator goes through SetProperties,
// Commit, GetBuffer and Decommit, and a sample gives its buffer back when its last reference is
// released. The fixture hands each of its tests an uncommitted allocator with two buffers, so two
// GetBuffer calls exhaust it. The blocking cases then wait on other threads while the test thread
// decommits or releases a sample.
TEST(MediaTypeTest, CopiesOwnTheirFormatBlock) {
  CMediaType a = VideoType(MEDIASUBTYPE_YV12, 320, 240);
  CMediaType b = a;
  ASSERT_NE(a.pbFormat, b.pbFormat);
  EXPECT_TRUE(b == a);
  // The width lives inside the format block, so this change proves two things: equality compares
  // the block's contents, and a keeps its own 320.
  reinterpret_cast<VIDEOINFOHEADER*>(b.pbFormat)->bmiHeader.biWidth = 640;
  EXPECT_FALSE(b == a);

  AM_MEDIA_TYPE* raw = CreateMediaType(&a);  // what IEnumMediaTypes::Next hands out
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(a == *raw);
  EXPECT_NE(raw->pbFormat, a.pbFormat);
  DeleteMediaType(raw);

  CMediaType moved = std::move(b);
  // The source must be left without a block, because two owners of one block would free it twice.
  EXPECT_EQ(b.pbFormat, nullptr);
  EXPECT_EQ(moved.cbFormat, sizeof(VIDEOINFOHEADER));

  // Only the major type is set here, so any subtype and format should match as long as the major
  // type is video.
  CMediaType partial(MEDIATYPE_Video);
  EXPECT_TRUE(partial.IsPartiallySpecified());
  EXPECT_TRUE(a.MatchesPartial(partial));
  EXPECT_FALSE(CMediaType(MEDIATYPE_Audio).MatchesPartial(partial));
}

TEST(MediaTypeTest, MediaTypeGuidBytesAndLayoutsAreWindows) {
  const BYTE expected[16] = {0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  EXPECT_EQ(0, std::memcmp(&MEDIATYPE_Video, expected, 16));
  EXPECT_EQ(MEDIASUBTYPE_YV12.Data1, 0x32315659u);
  // These offsets hold only with the Windows field sizes and packing: two 2-byte fields and one
  // 4-byte field put nAvgBytesPerSec at 2 + 2 + 4 = 8.
  EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
  EXPECT_EQ(offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116u);
}

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocator.Attach(NewMemAllocator());
    // Two buffers of 1000 bytes, alignment 16, prefix 8. Here 1000 + 8 = 1008 is already a
    // multiple of 16, so the padding is (16 - 0) % 16 = 0; without the outer remainder the
    // expected size would be 16 too large.
    ALLOCATOR_PROPERTIES want{2, 1000, 16, 8}, actual{};
    ASSERT_EQ(S_OK, allocator->SetProperties(&want, &actual));
    // The buffer plus prefix is rounded up to the alignment.
    EXPECT_EQ(actual.cbBuffer, 1000 + (16 - (1008 % 16)) % 16);
    EXPECT_EQ(actual.cBuffers, 2);
  }
  ComPtr<IMemAllocator> allocator;
};

TEST_F(AllocatorTest, PropertyErrors) {
  ALLOCATOR_PROPERTIES actual{};
  // The third field is the alignment, and 3 is not a power of two.
  ALLOCATOR_PROPERTIES badAlign{1, 100, 3, 0};
  EXPECT_EQ(VFW_E_BADALIGN, allocator->SetProperties(&badAlign, &actual));

  ComPtr<IMemAllocator> fresh;
  fresh.Attach(NewMemAllocator());
  // Commit needs a buffer count and size first, which this allocator was never given.
  EXPECT_EQ(VFW_E_SIZENOTSET, fresh->Commit());

  ASSERT_EQ(S_OK, allocator->Commit());
  ALLOCATOR_PROPERTIES again{1, 10, 1, 0};
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator->SetProperties(&again, &actual));
  ComPtr<IMediaSample> out;
  ASSERT_EQ(S_OK, allocator->GetBuffer(out.GetAddressOf(), nullptr, nullptr, 0));
  // Decommit succeeds while a sample is still out, but the properties stay locked until that
  // sample is released.
  ASSERT_EQ(S_OK, allocator->Decommit());
  EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, allocator->SetProperties(&again, &actual));
  out.Reset();
  EXPECT_EQ(S_OK, allocator->SetProperties(&again, &actual));
}

TEST_F(AllocatorTest, DecommitWakesBlockedCallersAndLaterCallsFailAtOnce) {
  ASSERT_EQ(S_OK, allocator->Commit());
  ComPtr<IMediaSample> a, b;
  ASSERT_EQ(S_OK, allocator->GetBuffer(a.GetAddressOf(), nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator->GetBuffer(b.GetAddressOf(), nullptr, nullptr, 0));
  ComPtr<IMediaSample> none;
  // Both buffers are out, so without the no-wait flag this call would block the test thread.
  EXPECT_EQ(VFW_E_TIMEOUT, allocator->GetBuffer(none.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));

  // Two callers block for a buffer; Decommit releases both with VFW_E_NOT_COMMITTED.
  IMemAllocator* raw = allocator.Get();
  auto wait = [raw] {
    IMediaSample* s = nullptr;
    HRESULT hr = raw->GetBuffer(&s, nullptr, nullptr, 0);
    if (s) s->Release();
    return hr;
  };
  auto first = std::async(std::launch::async, wait);
  auto second = std::async(std::launch::async, wait);
  // The short wait shows that the first caller really blocks. The second needs no such check: if
  // it arrives after Decommit it gets the same error.
  EXPECT_EQ(std::future_status::timeout, first.wait_for(std::chrono::milliseconds(50)));
  FinishesWithin(
      std::chrono::seconds(5), [&] { allocator->Decommit(); }, "Decommit");
  ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(5)));
  ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(VFW_E_NOT_COMMITTED, first.get());
  EXPECT_EQ(VFW_E_NOT_COMMITTED, second.get());
  EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator->GetBuffer(none.GetAddressOf(), nullptr, nullptr, 0));

  // Samples that were out stay usable until released; then a new commit hands them out again.
  BYTE* data = nullptr;
  ASSERT_EQ(S_OK, a->GetPointer(&data));
  data[0] = 7;
  a.Reset();
  b.Reset();
  ASSERT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(S_OK, allocator->GetBuffer(none.GetAddressOf(), nullptr, nullptr, 0));
}

TEST_F(AllocatorTest, ReleasingASampleWakesAWaiterAndClearsProperties) {
  ASSERT_EQ(S_OK, allocator->Commit());
  ComPtr<IMediaSample> a, b;
  allocator->GetBuffer(a.GetAddressOf(), nullptr, nullptr, 0);
  allocator->GetBuffer(b.GetAddressOf(), nullptr, nullptr, 0);
  // The sample is marked in several ways before its release, so that the waiter can tell whether
  // any mark survives into the next use of the buffer.
  REFERENCE_TIME start = 5, stop = 6;
  a->SetTime(&start, &stop);
  a->SetSyncPoint(TRUE);
  a->SetActualDataLength(3);
  IMemAllocator* raw = allocator.Get();
  auto waiter = std::async(std::launch::async, [raw] {
    IMediaSample* s = nullptr;
    HRESULT hr = raw->GetBuffer(&s, nullptr, nullptr, 0);
    REFERENCE_TIME t0, t1;
    // A reused sample must look new: no times, no sync point, and a data length back at the full
    // buffer size instead of 3.
    bool clean = s && s->GetTime(&t0, &t1) == VFW_E_SAMPLE_TIME_NOT_SET && s->IsSyncPoint() == S_FALSE &&
                 s->GetActualDataLength() == s->GetSize();
    if (s) s->Release();
    return SUCCEEDED(hr) && clean;
  });
  // The pause gives the waiter time to block. If it has not, it simply finds the released buffer,
  // and the checks still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  a.Reset();
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(5)));
  EXPECT_TRUE(waiter.get());
  allocator->Decommit();
}

TEST(MediaSampleTest, TimesFlagsLengthAndTypeChange) {
  ComPtr<IMemAllocator> allocator;
  allocator.Attach(NewMemAllocator());
  ALLOCATOR_PROPERTIES want{1, 64, 1, 0}, actual{};
  allocator->SetProperties(&want, &actual);
  allocator->Commit();
  ComPtr<IMediaSample> s;
  ASSERT_EQ(S_OK, allocator->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0));

  REFERENCE_TIME t0 = -1, t1 = -1, start = 100, stop = 200;
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&t0, &t1));
  s->SetTime(&start, nullptr);
  // With no stop time, GetTime succeeds with a different code and reports the start plus one unit:
  // 100 gives 101.
  EXPECT_EQ(VFW_S_NO_STOP_TIME, s->GetTime(&t0, &t1));
  EXPECT_EQ(t0, 100);
  EXPECT_EQ(t1, 101);
  s->SetTime(&start, &stop);
  EXPECT_EQ(S_OK, s->GetTime(&t0, &t1));
  EXPECT_EQ(t1, 200);
  s->SetTime(nullptr, nullptr);
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&t0, &t1));

  // The buffer holds 64 bytes, so 65 is refused and 64 is the largest length allowed.
  EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(65));
  EXPECT_EQ(S_OK, s->SetActualDataLength(64));
  // Each pair is a setter and its matching query; the query must answer S_FALSE before the call
  // and S_OK after it.
  for (auto [set, is] : {std::pair{&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
                         std::pair{&IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
                         std::pair{&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity}}) {
    EXPECT_EQ(S_FALSE, (s.Get()->*is)());
    (s.Get()->*set)(TRUE);
    EXPECT_EQ(S_OK, (s.Get()->*is)());
  }

  AM_MEDIA_TYPE* type = nullptr;
  // S_FALSE with a null pointer means that the sample carries no type change.
  EXPECT_EQ(S_FALSE, s->GetMediaType(&type));
  EXPECT_EQ(type, nullptr);
  CMediaType changed = VideoType(MEDIASUBTYPE_I420);
  s->SetMediaType(&changed);
  ASSERT_EQ(S_OK, s->GetMediaType(&type));
  EXPECT_TRUE(changed == *type);
  // GetMediaType returned a separate copy, which the caller has to free.
  DeleteMediaType(type);
  s.Reset();
  allocator->Decommit();
}
