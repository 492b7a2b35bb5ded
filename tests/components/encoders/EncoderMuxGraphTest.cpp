// The built encoder plugins in front of the built mux filter, as a transcoding graph uses
// them: registered, created by CLSID, configured through their settings interfaces,
// writing an ORX file through the File Writer. Pictures come raw from a source, or as
// H.264 through the built AVC decoder. The file must pass `orxinfo --verify` and its
// export must decode with the expected frame count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/decoder/DecoderClsids.h"
#include "components/h264enc/IH264EncoderSettings.h"
#include "components/vorbisenc/IVorbisEncoderSettings.h"
#include "components/vp8enc/IVp8EncoderSettings.h"
#include "mux/filter/IORXMuxFilter.h"
#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "tests/components/encoders/EncoderTestSupport.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/filterdll/TempRegistryStore.h"
#include "tests/support/EncodedMedia.h"
#include "tests/support/ProbeStreams.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

using namespace enctest;
namespace fs = std::filesystem;

namespace {

// Each case builds a whole graph: a canned picture source, optionally a decoder, then a video
// encoder, beside a canned sound source and the Vorbis encoder, both feeding the mux and the file
// writer. The fixture registers the plugins first, because the test creates every plugin filter by
// class id. Inputs are connected, then the encoders are configured, then their outputs are joined
// to the mux. After the run has stopped, the file is checked three ways: by raw header bytes, by
// the verifier, and by probing an exported copy.
constexpr REFERENCE_TIME kFrame = 400000;
constexpr int kFrames = 75;  // 3 s: more than x264's lookahead at the medium speed

// A failed creation is recorded without leaving the caller and gives back a null pointer, so
// callers must assert on the result before using it.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>::Get(),
                             reinterpret_cast<void**>(object.GetAddressOf())),
            S_OK);
  return object;
}

// The caller must make sure that at + 3 lies inside the vector. The bytes 00 06 1A 80 give 400000.
uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The two flags are independent: vp8 selects the encoder, its settings, its output pin name and
// the expected codec, while throughDecoder changes only what reaches the encoder's input.
struct GraphCase {
  const char* name;
  bool vp8;
  bool throughDecoder;  // H.264 source → "Core-AVC" decoder → encoder
};

// What a splitter offers for an Annex B H.264 stream: FOURCC 'H264', VIDEOINFOHEADER.
CMediaType H264SourceType(int w, int h) {
  CMediaType type(MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_H264);
  type.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->rcSource = {0, 0, w, h};
  vih->AvgTimePerFrame = kFrame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = w;
  vih->bmiHeader.biHeight = h;
  // Data1 of a FOURCC subtype is the FOURCC itself, so the header and the subtype name the same
  // codec.
  vih->bmiHeader.biCompression = MEDIASUBTYPE_H264.Data1;
  // Compressed pictures differ in length, so the type must not promise a fixed sample size.
  type.SetVariableSize();
  return type;
}

// The store member is constructed before SetUp runs, so it is already in place when the plugins
// register themselves.
class EncoderMuxGraphTest : public ::testing::TestWithParam<GraphCase> {
 protected:
  void SetUp() override {
    // S_FALSE, for a thread that is already initialised, is a success too and also needs its
    // CoUninitialize, hence SUCCEEDED and not a comparison with S_OK.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    std::vector<const char*> files = {"ORXMuxFilter.ax", "KELPH264EncoderFilter.ax", "VP8EncFilter.ax",
                                      "dsfVorbisEncoder.ax"};
    if (GetParam().throughDecoder) {
      files.push_back("CoreAVC.ax");
      // Kept loaded for the whole program: libraries the decoder's file pulls in (libgmp,
      // below libavformat) leave their start-up allocations unreachable when unloaded,
      // which LeakSanitizer would report as leaks of this test.
      static const HMODULE keep = LoadLibraryW(Utf8ToWide(std::string(ORX_BIN_DIR) + "/CoreAVC.ax").c_str());
      ASSERT_TRUE(keep);
    }
    for (const char* file : files) {
      FilterDllFile dll(file);
      ASSERT_TRUE(dll.Loaded()) << file;
      ASSERT_EQ(dll.registerServer(), S_OK) << file;
    }
  }
  void TearDown() override { CoUninitialize(); }

  TempRegistryStore store_;
  TempFolder folder_;
};

TEST_P(EncoderMuxGraphTest, EncodersFeedTheMuxIntoAFileThatVerifiesAndDecodes) {
  const bool vp8 = GetParam().vp8;
  ComPtr<IGraphBuilder> graph = Create<IGraphBuilder>(CLSID_FilterGraph);
  ComPtr<IBaseFilter> video = Create<IBaseFilter>(vp8 ? CLSID_Vp8Encoder : CLSID_H264Encoder);
  ComPtr<IBaseFilter> audio = Create<IBaseFilter>(CLSID_VorbisEncoder);
  ComPtr<IBaseFilter> mux = Create<IBaseFilter>(CLSID_ORXMuxFilter);
  ComPtr<IBaseFilter> writer = Create<IBaseFilter>(CLSID_FileWriter);
  ASSERT_TRUE(graph && video && audio && mux && writer);
  // Raw YV12 is the default; the decoder cases below replace both the type and the packets, which
  // must change together.
  testfilters::CannedSourceConfig picturesConfig{Yv12Type(160, 120, kFrame), Yv12Frames(160, 120, kFrames, kFrame)};
  if (GetParam().throughDecoder) {
    picturesConfig.type = H264SourceType(160, 120);
    picturesConfig.packets.clear();
    // Each packet keeps its own time and sync flag, so the decoder receives the encoder's timing
    // and key frame marks unchanged.
    for (const auto& p : orxtest::EncodeH264(160, 120, kFrames, 25, 25))
      picturesConfig.packets.push_back({p.data, p.time, p.sync});
  }
  ComPtr<IBaseFilter> pictures = testfilters::MakeCannedSource(std::move(picturesConfig));
  ComPtr<IBaseFilter> sound = testfilters::MakeCannedSource({PcmType(44100, 2), PcmTone(44100, 2, 3.0)});

  const fs::path orx = folder_.Path() / "out.orx";
  ComPtr<IFileSinkFilter2> sink;
  ASSERT_EQ(writer.As(&sink), S_OK);
  // Overwrite mode and the file name are set before the writer is connected, so the target is
  // known by the time the graph runs.
  ASSERT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
  ASSERT_EQ(sink->SetFileName(Utf8ToWide(orx.string()).c_str(), nullptr), S_OK);

  ASSERT_EQ(graph->AddFilter(pictures.Get(), u"pictures"), S_OK);
  ASSERT_EQ(graph->AddFilter(sound.Get(), u"sound"), S_OK);
  ASSERT_EQ(graph->AddFilter(video.Get(), vp8 ? u"Vp8Encoder" : u"H264Encoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(audio.Get(), u"oggEncoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(mux.Get(), u"orx muxter"), S_OK);
  ASSERT_EQ(graph->AddFilter(writer.Get(), u"File Writer"), S_OK);
  if (GetParam().throughDecoder) {
    ComPtr<IBaseFilter> decoder = Create<IBaseFilter>(CLSID_AvcDecoder);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(graph->AddFilter(decoder.Get(), u"Core-AVC"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinAt(pictures.Get(), 0).Get(), PinAt(decoder.Get(), 0).Get(), nullptr), S_OK);
    // On the decoder pin 0 is the input and pin 1 the output; the encoder then has to accept
    // whatever type the decoder offers, as ConnectDirect puts no converter between them.
    ASSERT_EQ(graph->ConnectDirect(PinAt(decoder.Get(), 1).Get(), PinAt(video.Get(), 0).Get(), nullptr), S_OK);
  } else {
    ASSERT_EQ(graph->ConnectDirect(PinAt(pictures.Get(), 0).Get(), PinAt(video.Get(), 0).Get(), nullptr), S_OK);
  }
  ASSERT_EQ(graph->ConnectDirect(PinAt(sound.Get(), 0).Get(), PinAt(audio.Get(), 0).Get(), nullptr), S_OK);

  // Settings as the builder gives them, by vtable slot.
  if (vp8) {
    ComPtr<IVp8EncoderSettings> s;
    ASSERT_EQ(video.As(&s), S_OK);
    Vp8EncoderSettingsRecord r{};
    // The record goes through slot 4 before it is changed and through slot 5 after, so the fields
    // not set here keep what slot 4 left in them.
    ASSERT_EQ(CallSlot(s.Get(), 4, &r), S_OK);
    r.bitrateKbps = 400;
    r.keyFrameInterval = 15;
    r.speed = 2;
    ASSERT_EQ(CallSlot(s.Get(), 5, &r), S_OK);
  } else {
    ComPtr<IH264EncoderSettings> s;
    ASSERT_EQ(video.As(&s), S_OK);
    // Slots are counted positions in the vtable, so adding or moving a method in the interface
    // makes these calls reach a different one.
    ASSERT_EQ(CallSlot(s.Get(), 13, 10, 0), S_OK);  // medium: B-frames and a lookahead
    ASSERT_EQ(CallSlot(s.Get(), 53, 2), S_OK);
    ASSERT_EQ(CallSlot(s.Get(), 58, 400), S_OK);
    ASSERT_EQ(CallSlot(s.Get(), 17, 30), S_OK);
    ASSERT_EQ(CallSlot(s.Get(), 18, 15), S_OK);
    ASSERT_EQ(CallSlot(s.Get(), 48, 256), S_OK);
  }
  ComPtr<IVorbisEncoderSettings> vorbis;
  ASSERT_EQ(audio.As(&vorbis), S_OK);
  ASSERT_EQ(CallSlot(vorbis.Get(), 5, 96000), S_OK);

  // The two video encoders give their output pins different names, so the pin is looked up by
  // name. On the mux, pin 0 takes video, pin 1 audio, and pin 2 leads to the writer.
  ComPtr<IPin> videoOut = FindPin(video.Get(), vp8 ? u"VP8 Video" : u"XForm Out");
  ASSERT_EQ(graph->ConnectDirect(videoOut.Get(), PinAt(mux.Get(), 0).Get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinAt(audio.Get(), 1).Get(), PinAt(mux.Get(), 1).Get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinAt(mux.Get(), 2).Get(), PinAt(writer.Get(), 0).Get(), nullptr), S_OK);
  ComPtr<IORXMuxFilter> control;
  ASSERT_EQ(mux.As(&control), S_OK);
  MuxCodecNames names{};
  // snprintf cuts a name that is too long and still ends it with a zero, so the fixed arrays
  // cannot overflow.
  std::snprintf(names.videoName, sizeof names.videoName, "%s", vp8 ? "VP8" : "H264");
  std::snprintf(names.audioName, sizeof names.audioName, "VORBIS");
  ASSERT_EQ(control->SetCodecNames(&names), S_OK);

  ComPtr<IMediaControl> media;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph.As(&media), S_OK);
  ASSERT_EQ(graph.As(&events), S_OK);
  ASSERT_TRUE(SUCCEEDED(media->Run()));
  LONG code = 0;
  // S_OK says only that the graph ended within 60 seconds; an abort ends it as well, so the event
  // code is checked separately.
  ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // The file is opened for reading only after the stop, when no more samples can reach the writer.
  ASSERT_TRUE(SUCCEEDED(media->Stop()));
  graph.Reset();

  std::ifstream in(orx, std::ios::binary);
  const std::vector<uint8_t> head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This also guards the fixed offsets below, the highest of which is byte 109.
  ASSERT_GT(head.size(), 400u);
  EXPECT_EQ(head[13], 0) << "header flags: no invisible frames";
  // The video stream chunk (first behind the 86-byte header): the declared bit rate.
  EXPECT_EQ(BigEndian32(head, 86 + 20), 400000u);

  const std::string orxinfo = std::string(ORX_BIN_DIR) + "/orxinfo";
  const auto verify = orxtest::RunProcess({orxinfo, "--verify", orx.string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  const fs::path mkv = folder_.Path() / "out.mkv";
  const auto exported = orxtest::RunProcess({orxinfo, "--export", mkv.string(), orx.string()});
  // Unlike the verification, a failed export ends the test, because the probe needs the exported
  // file.
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  std::string log;
  const auto probed = orxtest::ProbeStreams(mkv.string(), log);
  ASSERT_EQ(probed.size(), 2u) << log;
  EXPECT_EQ(probed[0].codec, vp8 ? "vp8" : "h264") << log;
  // An exact count shows that the pictures held back for lookahead and reordering were flushed at
  // the end of the stream; losing them would give fewer than 75.
  EXPECT_EQ(probed[0].frames, kFrames) << log;
  EXPECT_EQ(probed[1].codec, "vorbis") << log;
  // Only a lower bound, since the number of Vorbis packets depends on the block sizes chosen: 3 s
  // at 44100 Hz is 132300 samples, about 129 packets of 1024 samples, and short blocks add more.
  EXPECT_GT(probed[1].frames, 100) << log;
}

// The four cases cover both encoders with raw and with decoded input. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Encoders, EncoderMuxGraphTest,
                         ::testing::Values(GraphCase{"H264", false, false}, GraphCase{"Vp8", true, false},
                                           GraphCase{"DecodedH264ToH264", false, true},
                                           GraphCase{"DecodedH264ToVp8", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
