/*
 * Checks a reader that serves byte ranges of a file, either directly into the caller's buffer or
 * as queued requests collected later with WaitForNext. A queued or aligned read carries its byte
 * range in the sample's start and stop times, which RequestFor fills in. The fixture writes and
 * opens a 1000-byte file before each of its tests, so results can be compared with slices of known
 * content. Between BeginFlush and EndFlush new requests are refused, and queued ones come back
 * through the same wait call.
 */
#include "platform/dshow/filters/AsyncFileReader.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>

#include "FilterTestSupport.h"
#include "TestSample.h"
#include "platform/dshow/VfwErrors.h"

namespace {

constexpr LONGLONG kUnits = 10000000;  // a byte position as a sample time

ComPtr<TestSample> RequestFor(LONGLONG position, LONG length) {
  auto sample = MakeComObject<TestSample>(static_cast<size_t>(length));
  // Position 990 with length 20 gives times 9,900,000,000 to 10,100,000,000, beyond 32 bits, hence
  // the 64-bit arithmetic.
  REFERENCE_TIME start = position * kUnits, stop = (position + length) * kUnits;
  sample->SetTime(&start, &stop);
  return sample;
}

class AsyncFileReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    content_.resize(1000);
    // The values wrap at 256, so byte 500 holds 244. Ranges a multiple of 256 apart would look
    // alike.
    std::iota(content_.begin(), content_.end(), uint8_t{0});
    WriteAll(dir_.Narrow("in.bin"), content_);
    ASSERT_EQ(reader_.Open(dir_.Wide("in.bin")), S_OK);
  }
  // There is no bounds check: from + n must not exceed 1000.
  std::vector<uint8_t> Slice(size_t from, size_t n) { return {content_.begin() + from, content_.begin() + from + n}; }

  ScratchDir dir_;
  std::vector<uint8_t> content_;
  AsyncFileReader reader_;
};

TEST_F(AsyncFileReaderTest, SyncReadsInsideAndPastTheEnd) {
  LONGLONG total = 0, available = 0;
  ASSERT_EQ(reader_.Length(&total, &available), S_OK);
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(available, 1000);

  std::vector<uint8_t> buffer(100, 0xEE);
  EXPECT_EQ(reader_.SyncRead(10, 100, buffer.data()), S_OK);
  EXPECT_EQ(buffer, Slice(10, 100));
  // A read that runs past the end is a success with S_FALSE, even when, as at 2000 below, it
  // starts there.
  EXPECT_EQ(reader_.SyncRead(950, 100, buffer.data()), S_FALSE) << "only 50 bytes exist";
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 50), Slice(950, 50));
  EXPECT_EQ(reader_.SyncRead(2000, 10, buffer.data()), S_FALSE);

  auto aligned = RequestFor(990, 20);
  EXPECT_EQ(reader_.SyncReadAligned(aligned.Get()), S_FALSE);
  EXPECT_EQ(aligned->Bytes(), Slice(990, 10)) << "the data length says what was read";
}

TEST_F(AsyncFileReaderTest, RequestsCompleteInOrderWithTheirCookies) {
  // The third request covers 992 to 1008, so only 8 of its 16 bytes exist and it completes with
  // S_FALSE.
  auto a = RequestFor(0, 16), b = RequestFor(500, 16), c = RequestFor(992, 16);
  ASSERT_EQ(reader_.Request(a.Get(), 1), S_OK);
  ASSERT_EQ(reader_.Request(b.Get(), 2), S_OK);
  ASSERT_EQ(reader_.Request(c.Get(), 3), S_OK);
  struct Expect {
    TestSample* sample;
    DWORD_PTR user;
    HRESULT hr;
    std::vector<uint8_t> bytes;
  } expected[] = {
      {a.Get(), 1, S_OK, Slice(0, 16)}, {b.Get(), 2, S_OK, Slice(500, 16)}, {c.Get(), 3, S_FALSE, Slice(992, 8)}};
  for (const Expect& e : expected) {
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(reader_.WaitForNext(1000, &done, &user), e.hr);
    EXPECT_EQ(done, e.sample);
    EXPECT_EQ(user, e.user);
    EXPECT_EQ(e.sample->Bytes(), e.bytes);
    // WaitForNext hands out a reference that the caller must release.
    if (done) done->Release();
  }
  IMediaSample* none = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(reader_.WaitForNext(10, &none, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);

  // Built by hand because RequestFor sizes the buffer to fit; here the times ask for 8 bytes and
  // the buffer holds 4.
  auto tooBig = MakeComObject<TestSample>(4);
  REFERENCE_TIME start = 0, stop = 8 * kUnits;
  tooBig->SetTime(&start, &stop);
  EXPECT_EQ(reader_.Request(tooBig.Get(), 9), VFW_E_BUFFER_OVERFLOW);
}

TEST_F(AsyncFileReaderTest, FlushHandsRequestsBackAndWakesAWaiter) {
  // Every wait is bounded, so that a reader that fails to wake its waiters fails the test
  // instead of hanging it (the waiter's limit is longer than the test's own wait for it).
  constexpr DWORD kWaiterMs = 10000;
  // A waiter blocked with no request is released by BeginFlush.
  auto waiter = std::async(std::launch::async, [this] {
    IMediaSample* s = nullptr;
    DWORD_PTR u = 0;
    return reader_.WaitForNext(kWaiterMs, &s, &u);
  });
  // It does not matter whether the waiter is already blocked: a wait that begins during the flush
  // gets the same answer.
  ASSERT_EQ(reader_.BeginFlush(), S_OK);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waiter not woken";
  EXPECT_EQ(waiter.get(), VFW_E_WRONG_STATE);

  auto late = RequestFor(0, 4);
  EXPECT_EQ(reader_.Request(late.Get(), 0), VFW_E_WRONG_STATE) << "no requests while flushing";
  ASSERT_EQ(reader_.EndFlush(), S_OK);

  auto pending = RequestFor(0, 4);
  ASSERT_EQ(reader_.Request(pending.Get(), 7), S_OK);
  ASSERT_EQ(reader_.BeginFlush(), S_OK);
  IMediaSample* back = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(reader_.WaitForNext(kWaiterMs, &back, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(back, pending.Get()) << "the queued sample comes back unread";
  EXPECT_EQ(user, 7u);
  EXPECT_EQ(pending->GetActualDataLength(), 0);
  back->Release();
  // back still holds the released pointer here, so the null checked next must have been written by
  // this call.
  EXPECT_EQ(reader_.WaitForNext(kWaiterMs, &back, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(back, nullptr) << "drained: answered at once with no sample";
  reader_.EndFlush();
}

TEST(AsyncFileReader, OpeningAMissingFileFails) {
  ScratchDir dir;
  AsyncFileReader reader;
  EXPECT_EQ(reader.Open(dir.Wide("nope")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  LONGLONG total = 0, available = 0;
  // A failed Open leaves the reader without a file, so it has no length to give.
  EXPECT_EQ(reader.Length(&total, &available), VFW_E_NOT_CONNECTED);
}

}  // namespace
