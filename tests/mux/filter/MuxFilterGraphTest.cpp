// The built ORXMuxFilter.ax in a filter graph, as the program uses it: registered with
// DllRegisterServer, created with CoCreateInstance, fed by sources of the test's own with
// real H.264 or VP8 frames and Vorbis packets, writing through the File Writer. The file
// must pass `orxinfo --verify`, and its export must decode with ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FileInterfaces.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/filterdll/TempRegistryStore.h"
#include "tests/mux/filter/MuxFilterFixtures.h"
#include "tests/support/ProbeStreams.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

using namespace muxfiltertest;
namespace fs = std::filesystem;

namespace {

// Upper bound for each blocking wait, in milliseconds, so a graph that stalls fails the test after
// 20 s and does not hang it.
constexpr LONG kWaitMs = 20000;
// At 400000 units of 100 ns per frame, 12 frames last 0.48 s, about as long as the 0.5 s of audio.
constexpr int kVideoFrames = 12;

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. A failed
// creation therefore comes back as a null pointer, which the caller has to check.
template <class I>
ComPtr<I> CreateInstance(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>::Get(),
                             reinterpret_cast<void**>(object.GetAddressOf())),
            S_OK);
  return object;
}

// Both endings wait for the graph's completion event before Stop. They differ in what brings it
// about: the sources running dry, or Abort on the mux while the video source is held.
enum class Ending { CompleteThenStop, AbortWhileRunning };

struct GraphCase {
  // Becomes the last part of the test's name, so it must be unique and hold only characters gtest
  // accepts there.
  const char* name;
  bool vp8;
  Ending ending;
};

class MuxFilterGraphTest : public ::testing::TestWithParam<GraphCase> {
 protected:
  void SetUp() override {
    // S_FALSE, meaning COM was already initialised on this thread, is a success too and still
    // needs its CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Registered the way the program registers it at start.
    FilterDllFile dll("ORXMuxFilter.ax");
    ASSERT_TRUE(dll.Loaded());
    ASSERT_EQ(dll.registerServer(), S_OK);
  }
  // Runs after the test body has returned, so the interface pointers local to it are released
  // before COM goes away.
  void TearDown() override { CoUninitialize(); }

  TempRegistryStore store_;
  TempFolder folder_;
  // Refers into folder_, so it must stay declared after it: members are initialised in declaration
  // order.
  const fs::path& dir_ = folder_.Path();
};

TEST_P(MuxFilterGraphTest, WritesAFileThatVerifiesAndDecodes) {
  const GraphCase& c = GetParam();
  const bool abort = c.ending == Ending::AbortWhileRunning;
  const auto video =
      c.vp8 ? orxtest::EncodeVp8(64, 48, kVideoFrames, 25, 6) : orxtest::EncodeH264(64, 48, kVideoFrames, 25, 6);
  const auto audio = orxtest::EncodeVorbis(44100, 2, 0.5);

  ComPtr<IGraphBuilder> graph = CreateInstance<IGraphBuilder>(CLSID_FilterGraph);
  ComPtr<IBaseFilter> mux = CreateInstance<IBaseFilter>(CLSID_ORXMuxFilter);
  ComPtr<IBaseFilter> writer = CreateInstance<IBaseFilter>(CLSID_FileWriter);
  ASSERT_TRUE(graph && mux && writer);

  testfilters::CannedSource* videoSource = nullptr;
  testfilters::CannedSourceConfig videoConfig{c.vp8 ? Vp8Type(64, 48, 400000) : H264Type(64, 48, 400000),
                                              Canned(video)};
  // Holds the source at packet 12 / 2 = 6, so only frames 0 to 5 can reach the mux before Abort.
  if (abort) videoConfig.holdAt = kVideoFrames / 2;
  ComPtr<IBaseFilter> videoFilter = testfilters::MakeCannedSource(videoConfig, &videoSource);
  ComPtr<IBaseFilter> audioFilter = testfilters::MakeCannedSource({VorbisType(44100, 2), Canned(audio)});

  const fs::path orx = dir_ / "out.orx";
  ComPtr<IFileSinkFilter2> sink;
  ASSERT_EQ(writer.As(&sink), S_OK);
  ASSERT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
  ASSERT_EQ(sink->SetFileName(Utf8ToWide(orx.string()).c_str(), nullptr), S_OK);

  ASSERT_EQ(graph->AddFilter(videoFilter.Get(), u"video encoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(audioFilter.Get(), u"oggEncoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(mux.Get(), u"orx muxter"), S_OK);
  ASSERT_EQ(graph->AddFilter(writer.Get(), u"File Writer"), S_OK);
  // ConnectDirect joins exactly these two pins and inserts no converter, so the mux itself must
  // accept the encoder's type. Mux pins 0 and 1 are the inputs and 2 is the output; video on pin 0
  // is why it is expected first when probing.
  ASSERT_EQ(graph->ConnectDirect(PinAt(videoFilter.Get(), 0).Get(), PinAt(mux.Get(), 0).Get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinAt(audioFilter.Get(), 0).Get(), PinAt(mux.Get(), 1).Get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinAt(mux.Get(), 2).Get(), PinAt(writer.Get(), 0).Get(), nullptr), S_OK);

  ComPtr<IORXMuxFilter> control;
  ASSERT_EQ(mux.As(&control), S_OK);
  const MuxCodecNames names = Names(c.vp8 ? "VP8" : "H264", "VORBIS");
  // Set before Run because the stream chunks carrying the names are part of the head, which is
  // written ahead of the packets.
  ASSERT_EQ(control->SetCodecNames(&names), S_OK);

  ComPtr<IMediaControl> media;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph.As(&media), S_OK);
  ASSERT_EQ(graph.As(&events), S_OK);
  // Run may answer S_FALSE while filters are still changing state, so success is tested and not
  // S_OK.
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  if (abort) {
    ASSERT_TRUE(videoSource->WaitUntilHeld(kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let queued packets out
    ASSERT_EQ(control->Abort(), S_OK);
    // Lets the held source go on; what it delivers now comes after Abort and must not show up in
    // the file.
    videoSource->Resume();
  }
  LONG code = 0;
  ASSERT_EQ(events->WaitForCompletion(kWaitMs, &code), S_OK);
  // The wait also ends on an error or user abort, so the event code is checked separately from the
  // call's result.
  EXPECT_EQ(code, EC_COMPLETE);
  ASSERT_TRUE(SUCCEEDED(media->Stop()));
  graph.Reset();  // the graph releases its filters; the file writer closes the file

  const std::string orxinfo = std::string(ORX_BIN_DIR) + "/orxinfo";
  const auto verify = orxtest::RunProcess({orxinfo, "--verify", orx.string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  const fs::path mkv = dir_ / "out.mkv";
  const auto exported = orxtest::RunProcess({orxinfo, "--export", mkv.string(), orx.string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.output;

  std::string log;
  const auto probed = orxtest::ProbeStreams(mkv.string(), log);
  // Fatal, because the checks below index both entries.
  ASSERT_EQ(probed.size(), 2u) << log;
  EXPECT_EQ(probed[0].codec, c.vp8 ? "vp8" : "h264") << log;
  EXPECT_EQ(probed[1].codec, "vorbis") << log;
  if (abort) {
    // Only what was written before Abort: at most the frames before the hold.
    EXPECT_GE(probed[0].frames, 1) << log;
    // A range and not an exact count, since how many of the six frames were written before Abort
    // depends on timing.
    EXPECT_LE(probed[0].frames, kVideoFrames / 2) << log;
  } else {
    EXPECT_EQ(probed[0].frames, kVideoFrames) << log;
    // The three header packets and the decoder's priming packet give no frame.
    EXPECT_GE(probed[1].frames, int(audio.size()) - 4) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, MuxFilterGraphTest,
                         ::testing::Values(GraphCase{"H264AllInputsEndedThenStop", false, Ending::CompleteThenStop},
                                           GraphCase{"Vp8AllInputsEndedThenStop", true, Ending::CompleteThenStop},
                                           GraphCase{"H264AbortDuringRun", false, Ending::AbortWhileRunning}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
