// The progress probe in process: ITempra's answers, and samples passing through it from a
// canned source into a recording sink, unchanged, while it remembers the start time of the
// last sample that carried one.
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "probe/CTempra.h"
#include "tests/filterdll/testfilters/CannedSource.h"
#include "tests/filterdll/testfilters/DisconnectPins.h"
#include "tests/filterdll/testfilters/RecordingSink.h"
#include "tests/support/FilterPins.h"

using testfilters::CannedPacket;
using testfilters::SampleTimes;

namespace {

class TempraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    HRESULT hr = S_OK;
    CUnknown* object = CTempra::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter_.GetAddressOf())),
              S_OK);
    ASSERT_EQ(filter_.As(&probe_), S_OK);
  }
  // Pins connected without a graph hold their peers: the probe is disconnected from its
  // source and sink (stopped by then) so that the three filters do not keep each other alive.
  void TearDown() override {
    if (filter_) {
      filter_->Stop();
      testfilters::DisconnectPins(filter_.Get());
    }
    probe_.Reset();
    filter_.Reset();
    CoUninitialize();
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<ITempra> probe_;
};

using orxtest::PinAt;

TEST_F(TempraTest, InterfaceAnswers) {
  REFERENCE_TIME last = -1;
  EXPECT_EQ(probe_->GetLastSampleTime(&last), S_OK);
  EXPECT_EQ(last, 0) << "before any sample";
  EXPECT_EQ(probe_->GetLastSampleTime(nullptr), E_UNEXPECTED);
  EXPECT_EQ(probe_->Reserved(nullptr), E_FAIL);
  EXPECT_EQ(probe_->Reserved(&last), E_FAIL);

  ComPtr<IAMovieSetup> setup;
  ASSERT_EQ(filter_.As(&setup), S_OK);
  EXPECT_EQ(setup->Register(), S_FALSE) << "registration goes through the DLL";
  EXPECT_EQ(setup->Unregister(), S_FALSE);
}

// Samples of any type pass unchanged; only those with a start time move the probe.
TEST_F(TempraTest, PassesSamplesThroughAndRemembersTheLastStartTime) {
  const struct {
    const char* what;
    GUID major;
    GUID subtype;
  } types[] = {
      {"YV12 video", MEDIATYPE_Video, MEDIASUBTYPE_YV12},
      {"compressed audio", MEDIATYPE_Audio, MakeGuid("8A0566AC-42B3-4AD9-ACA3-93B906DDF98A")},
      {"a byte stream", MEDIATYPE_Stream, GUID_NULL},
  };
  const std::vector<CannedPacket> packets = {
      {{1, 2, 3}, 10000000, true, SampleTimes::StartAndStop},
      {{4, 5}, 20000000, false, SampleTimes::StartOnly},  // start without stop: recorded
      {{6}, 30000000, false, SampleTimes::None},          // no time: passed, not recorded
  };
  for (const auto& t : types) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    CMediaType type(t.major);
    type.SetSubtype(&t.subtype);
    testfilters::RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> source = testfilters::MakeCannedSource({type, packets});
    ComPtr<IBaseFilter> sinkFilter = testfilters::MakeRecordingSink({}, &sink);
    ASSERT_EQ(PinAt(source.Get(), 0)->Connect(PinAt(filter_.Get(), 0).Get(), nullptr), S_OK);
    ASSERT_EQ(PinAt(filter_.Get(), 1)->Connect(sink->InputPin(), nullptr), S_OK);

    IBaseFilter* downstreamFirst[] = {sinkFilter.Get(), filter_.Get(), source.Get()};
    for (IBaseFilter* f : downstreamFirst) ASSERT_EQ(f->Pause(), S_OK);
    for (IBaseFilter* f : downstreamFirst) ASSERT_EQ(f->Run(0), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream(10000));
    for (IBaseFilter* f : downstreamFirst) ASSERT_EQ(f->Stop(), S_OK);

    const auto received = sink->Samples();
    ASSERT_EQ(received.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(received[i].data, packets[i].data) << i;
    EXPECT_EQ(received[2].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);

    REFERENCE_TIME last = 0;
    ASSERT_EQ(probe_->GetLastSampleTime(&last), S_OK);
    EXPECT_EQ(last, 20000000) << "stopping keeps the last time";
  }
}

}  // namespace
