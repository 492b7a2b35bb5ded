/*
 * Drives a file source filter through COM: load a file, connect its output pin to a small pulling
 * filter, then read the bytes back. The pulling side is ReadingFilter, whose pin picks up
 * IAsyncReader while connecting and drops it when the connection breaks. Reads therefore have to
 * come between Connect and Disconnect. The same generated content is checked twice, through one
 * blocking SyncRead and through queued requests.
 */
#include "platform/dshow/filters/FileReader.h"

#include <gtest/gtest.h>

#include <numeric>

#include "FilterTestSupport.h"
#include "TestSample.h"
#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "tests/support/DiagRecorder.h"

namespace {

class ReadingFilter;

// The input pin of a reading filter, as a splitter has one: it takes the reader's
// IAsyncReader when the connection completes.
class ReadingPin final : public CBasePin {
 public:
  ReadingPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBasePin(u"reading pin", filter, lock, phr, u"In", PINDIR_INPUT) {}
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CompleteConnect(IPin* pReceivePin) override {
    // A pin that does not offer IAsyncReader fails this query, and returning the error refuses the
    // connection. ReleaseAndGetAddressOf drops any pointer still held, so it cannot leak.
    HRESULT hr =
        pReceivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf()));
    return FAILED(hr) ? hr : CBasePin::CompleteConnect(pReceivePin);
  }
  HRESULT BreakConnect() override {
    reader.Reset();
    return CBasePin::BreakConnect();
  }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

  ComPtr<IAsyncReader> reader;
};

class ReadingFilter final : public CBaseFilter {
 public:
  ReadingFilter() : CBaseFilter(u"reading filter", nullptr, &lock_, GUID_NULL), pin_(this, &lock_, nullptr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  ReadingPin& Pin() { return pin_; }

 private:
  // Declared before pin_, so it is constructed before the pin that uses it and destroyed after it.
  CCritSec lock_;
  ReadingPin pin_;
};

TEST(FileReader, FeedsAReadingFilter) {
  ComScope com;
  ScratchDir dir;
  std::vector<uint8_t> content(5000);
  // The bytes count up from 7 and wrap at 256 (byte 248 is 255, byte 249 is 0), so data read one
  // byte off does not match.
  std::iota(content.begin(), content.end(), uint8_t{7});
  WriteAll(dir.Narrow("clip.bin"), content);

  ComPtr<IBaseFilter> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(reader.GetAddressOf())),
            S_OK);
  ComPtr<IFileSourceFilter> source;
  ASSERT_EQ(reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.GetAddressOf())), S_OK);
  {
    DiagRecorder diag;
    EXPECT_EQ(source->Load(dir.Wide("missing.bin").c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The recorder lives only in this block, and exactly one line must match. The code is
    // 0x80070000 with Win32 error 2 in its low bits.
    EXPECT_EQ(1u, diag.Matching({"warning: filter \"", "\": Load(\"" + dir.Narrow("missing.bin") +
                                                           "\") cannot open the file: 0x80070002 (system error 2)"})
                      .size())
        << diag.Dump();
  }
  ASSERT_EQ(source->Load(dir.Wide("clip.bin").c_str(), nullptr), S_OK);

  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(source->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::u16string(name), dir.Wide("clip.bin"));
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  CoTaskMemFree(name);
  FreeMediaType(mt);

  ComPtr<IEnumPins> pins;
  ASSERT_EQ(reader->EnumPins(pins.GetAddressOf()), S_OK);
  ComPtr<IPin> out;
  ASSERT_EQ(pins->Next(1, out.GetAddressOf(), nullptr), S_OK);

  ComPtr<ReadingFilter> sink(new ReadingFilter);
  ASSERT_EQ(out->Connect(&sink->Pin(), nullptr), S_OK);
  // Borrowed from the pin without a reference of its own: BreakConnect resets the pin's pointer,
  // so this one is for use only while connected.
  IAsyncReader* async = sink->Pin().reader.Get();
  ASSERT_NE(async, nullptr);

  LONGLONG total = 0, available = 0;
  ASSERT_EQ(async->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 5000);

  std::vector<uint8_t> got(5000);
  ASSERT_EQ(async->SyncRead(0, 5000, got.data()), S_OK);
  EXPECT_EQ(got, content);
  // Bytes 4990 to 4999 exist, 10 of the 20 asked for. A short read is S_FALSE, which FAILED() does
  // not catch.
  EXPECT_EQ(async->SyncRead(4990, 20, got.data()), S_FALSE) << "read past the end";

  // A splitter's pull: allocator from the reader, then a request per buffer.
  ALLOCATOR_PROPERTIES props{2, 4096, 1, 0};
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(async->RequestAllocator(nullptr, &props, allocator.GetAddressOf()), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  std::vector<uint8_t> pulled;
  // Two rounds for 5000 bytes: the first takes 4096 and returns S_OK, the second asks up to 8192,
  // gets the remaining 904 and returns S_FALSE.
  for (LONGLONG at = 0; at < total; at += 4096) {
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, 0), S_OK);
    // IAsyncReader takes byte positions as media times, scaled by 10,000,000 per byte, so byte
    // 4096 becomes 40,960,000,000.
    REFERENCE_TIME start = at * 10000000, stop = (at + 4096) * 10000000;
    sample->SetTime(&start, &stop);
    ASSERT_EQ(async->Request(sample.Get(), static_cast<DWORD_PTR>(at)), S_OK);
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    HRESULT hr = async->WaitForNext(5000, &done, &user);
    EXPECT_EQ(hr, at + 4096 <= total ? S_OK : S_FALSE);
    ASSERT_EQ(done, sample.Get());
    BYTE* p = nullptr;
    done->GetPointer(&p);
    pulled.insert(pulled.end(), p, p + done->GetActualDataLength());
    // Drops the reference that came with WaitForNext. The ComPtr named sample drops its own at the
    // end of the round.
    done->Release();
  }
  EXPECT_EQ(pulled, content);
  allocator->Decommit();
  // Has to run before the Disconnect calls, because it is the connection that makes Load refuse a
  // new file.
  EXPECT_EQ(source->Load(dir.Wide("clip.bin").c_str(), nullptr), VFW_E_ALREADY_CONNECTED);
  // Disconnect clears only the side it is called on, so both pins need the call.
  EXPECT_EQ(out->Disconnect(), S_OK);
  EXPECT_EQ(sink->Pin().Disconnect(), S_OK);
}

}  // namespace
