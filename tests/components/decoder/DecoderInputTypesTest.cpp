// What each decoder role takes: the media types the graph builder routes to it are
// accepted, others refused (an audio pin offered to a video decoder, a codec of another
// role), and format blocks that do not add up are refused rather than read past their end.
// A codec that cannot open is named on the diagnostics channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/kernel/Diagnostics.h"
#include "tests/components/decoder/CountingSink.h"
#include "tests/components/decoder/DecoderGraph.h"
#include "tests/components/decoder/TypedSource.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/platform/support/ComScope.h"

namespace {

// Builds a WAVEFORMATEX type in one block, with the codec's own bytes directly after the structure
// and cbSize giving their true count. Two extra bytes give a block of sizeof(WAVEFORMATEX) + 2 and
// cbSize 2, so a case that needs a false count has to patch it afterwards.
CMediaType Audio(const GUID& subtype, WORD tag, WORD channels = 2, DWORD rate = 44100,
                 std::vector<uint8_t> extra = {}) {
  CMediaType mt(MEDIATYPE_Audio);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(ULONG(sizeof(WAVEFORMATEX) + extra.size())));
  wfx->wFormatTag = tag;
  wfx->nChannels = channels;
  wfx->nSamplesPerSec = rate;
  // Four bytes is two channels of 16 bits. It stays fixed whatever `channels` is, so the "no
  // channels" case differs from a sound MP3 type only in its channel count.
  wfx->nBlockAlign = 4;
  wfx->wBitsPerSample = 16;
  wfx->cbSize = WORD(extra.size());
  if (!extra.empty()) std::memcpy(wfx + 1, extra.data(), extra.size());
  return mt;
}

// The same fourcc goes into the subtype and into biCompression. Sizes are written unchecked, so a
// case can pass a height such as LONG(0x80000000), whose negation does not fit a LONG.
CMediaType Video(DWORD fourcc, LONG width = 320, LONG height = 240) {
  CMediaType mt(MEDIATYPE_Video);
  const GUID subtype = FourccSubtype(fourcc);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, fourcc, 0, 0, 0, 0, 0};
  return mt;
}

// 'AVC1' with MPEG2VIDEOINFO: `sets` is the sequence header as the splitter writes it.
CMediaType Avc1(const std::vector<uint8_t>& sets, DWORD nalLengthSize, DWORD declaredLength) {
  // The block is sized from the bytes really in `sets`, while `declaredLength` is stored as given,
  // so the two can disagree. kParameterSets is 2 + 9 + 2 + 4 = 17 bytes, which is why the sound
  // case declares 17.
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_AVC1);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(
      mt.AllocFormatBuffer(ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sets.size())));
  info->hdr.bmiHeader = {sizeof(BITMAPINFOHEADER), 1920, 1080, 1, 24, MEDIASUBTYPE_AVC1.Data1, 0, 0, 0, 0, 0};
  // With 0xFFFFFFF0 here, a 32-bit sum of the header's offset (132) and this length wraps to 116,
  // less than the 149 bytes of the block. A bounds check done that way would let the length
  // through.
  info->cbSequenceHeader = declaredLength;
  // For AVC1 this field carries the size in bytes of the length in front of each NAL unit. The
  // cases expect 4 to be accepted and 3 refused.
  info->dwFlags = nalLengthSize;
  std::memcpy(info->dwSequenceHeader, sets.data(), sets.size());
  return mt;
}

// An SPS and a PPS of a 1080p High-profile stream, each with its 16-bit length.
const std::vector<uint8_t> kParameterSets = {0x00, 0x09, 0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40,
                                             0x78, 0x02, 0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};

// One row offers one media type to one decoder class. `what` appears in the failure trace, so it
// should tell the rows apart.
struct TypeCase {
  const char* what;
  const char* file;
  CLSID clsid;
  CMediaType type;
  bool accepted;
};

std::vector<TypeCase> Cases() {
  const DWORD xvid = MakeFourcc('X', 'V', 'I', 'D'), wmv3 = MakeFourcc('W', 'M', 'V', '3');
  const DWORD rv40 = MakeFourcc('R', 'V', '4', '0'), cook = MakeFourcc('C', 'O', 'O', 'K');
  return {
      {"AAC to the AAC decoder", "CoreAAC.ax", CLSID_AacDecoder, Audio(MEDIASUBTYPE_AAC, 0xFF, 2, 44100, {0x12, 0x10}),
       true},
      {"MP3 to the AAC decoder", "CoreAAC.ax", CLSID_AacDecoder, Audio(MEDIASUBTYPE_MP3, 0x55), false},
      {"AC-3 (0x2000) to the MPA decoder", "MpaDecFilter.ax", CLSID_MpegAudioDecoder,
       Audio(FourccSubtype(0x2000), 0x2000), true},
      {"DTS (0x2001) to the MPA decoder", "MpaDecFilter.ax", CLSID_MpegAudioDecoder,
       Audio(FourccSubtype(0x2001), 0x2001), true},
      {"DVD LPCM to the general audio decoder", "ffdshow.ax", CLSID_GeneralAudioDecoder,
       Audio(MEDIASUBTYPE_DVD_LPCM_AUDIO, 0), true},
      {"'COOK' to the RealAudio decoder", "WMADMOE.dll", CLSID_RealAudioDecoder,
       Audio(FourccSubtype(cook), 0, 2, 44100, std::vector<uint8_t>(16, 0)), true},
      {"MPEG-2 video to the MPEG-2 decoder", "MPCVideoDec.ax", CLSID_Mpeg2VideoDecoder,
       [] {
         // Fourcc 0 leaves biCompression at 0, and the subtype set next replaces the one made from
         // it, so the decoder can know the codec by the subtype alone.
         CMediaType mt = Video(0, 720, 576);
         mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
         return mt;
       }(),
       true},
      {"WMV3 to the MPC video decoder", "MPCVideoDec.ax", CLSID_MpcVideoDecoder, Video(wmv3), true},
      {"XVID to the AVC decoder (DivX class)", "CoreAVC.ax", CLSID_AvcDecoder, Video(xvid), true},
      {"AVC1 with parameter sets to the AVC decoder", "CoreAVC.ax", CLSID_AvcDecoder, Avc1(kParameterSets, 4, 17),
       true},
      {"RV40 to the RealVideo decoder", "zmp5Dec.ax", CLSID_RealVideoDecoder, Video(rv40), true},
      {"an audio pin offered to a video decoder", "ffdshow.ax", CLSID_GeneralVideoDecoder,
       Audio(MEDIASUBTYPE_MP3, 0x55), false},
      {"H.264 to the RealVideo decoder", "zmp5Dec.ax", CLSID_RealVideoDecoder, Video(MakeFourcc('H', '2', '6', '4')),
       false},
      // Untrusted format blocks.
      {"sequence header longer than the block", "CoreAVC.ax", CLSID_AvcDecoder, Avc1(kParameterSets, 4, 0xFFFFFFF0),
       false},
      {"parameter set length past the header", "CoreAVC.ax", CLSID_AvcDecoder, Avc1({0x00, 0x40, 0x67, 0x64}, 4, 4),
       false},
      {"NAL length size 3", "CoreAVC.ax", CLSID_AvcDecoder, Avc1(kParameterSets, 3, 17), false},
      {"picture height INT_MIN", "ffdshow.ax", CLSID_GeneralVideoDecoder, Video(xvid, 320, LONG(0x80000000)), false},
      {"no channels", "ffdshow.ax", CLSID_GeneralAudioDecoder, Audio(MEDIASUBTYPE_MP3, 0x55, 0), false},
      {"codec bytes past the block", "CoreAAC.ax", CLSID_AacDecoder,
       [] {
         CMediaType mt = Audio(MEDIASUBTYPE_AAC, 0xFF, 2, 44100, {0x12, 0x10});
         // Audio() wrote cbSize 2, and the block still holds just those two bytes. A reader
         // trusting 60000 would run 59998 bytes past the end.
         reinterpret_cast<WAVEFORMATEX*>(mt.Format())->cbSize = 60000;
         return mt;
       }(),
       false},
  };
}

TEST(DecoderInputTypesTest, EachRoleTakesWhatIsRoutedToItAndRefusesUnsoundBlocks) {
  ComScope com;
  for (const TypeCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Each case loads its file and creates its filter anew, so no state passes between cases. The
    // pin and filter are declared after `dll` and are therefore released before it.
    FilterDllFile dll(c.file);
    ComPtr<IBaseFilter> decoder = dll.Create<IBaseFilter>(c.clsid);
    ASSERT_TRUE(decoder);
    ComPtr<IPin> in = dectest::FirstPin(decoder.Get(), PINDIR_INPUT);
    ASSERT_TRUE(in);
    // The refusal must be exactly S_FALSE; a failure code from QueryAccept fails the case as well.
    EXPECT_EQ(in->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE);
  }
}

}  // namespace

namespace {

// Guards diagLines, so that lines may arrive on any thread while the test adds or reads them.
std::mutex diagLock;
std::vector<std::string> diagLines;

void RecordDiag(void*, DiagSeverity, const char* line) {
  std::lock_guard<std::mutex> hold(diagLock);
  // Stores a copy as std::string, so the text does not depend on the caller's buffer after the
  // call returns.
  diagLines.push_back(line);
}

// A codec that cannot open (Vorbis with damaged setup headers): starting the graph fails,
// and one line names the filter, its pin and the libavcodec call.
TEST(DecoderDiagnosticsTest, ACodecThatCannotOpenIsNamedWithFilterPinAndCall) {
  ComScope com;
  // Installed before the filter exists, so that no line from its creation, connection or start is
  // missed.
  SetDiagnosticsSink(&RecordDiag, nullptr, DiagSeverity::Warning);
  const CMediaType type = Audio(MakeGuid("8D2FD10B-5841-4A6B-8905-588FEC1ADED9"), 0, 2, 44100, {1, 2, 3});
  FilterDllFile dll("ffdshow.ax");
  {
    dectest::DecoderGraph graph;
    ComPtr<IBaseFilter> source(new dectest::TypedSource(
        type, [](BYTE* p, size_t n) { std::memset(p, 0, n); }, 3, 64));
    ComPtr<IBaseFilter> decoder = dll.Create<IBaseFilter>(CLSID_GeneralAudioDecoder);
    ComPtr<IBaseFilter> sink(new dectest::CountingSink(false));
    graph.Add(source.Get(), u"source");
    // The name given here is searched for in the recorded line below, so both spellings must stay
    // identical.
    graph.Add(decoder.Get(), u"ffdeshow A-Deocder");
    graph.Add(sink.Get(), u"sink");
    // Both connections must succeed: the damaged headers are not refused as a media type, and the
    // failure shows only when the graph runs.
    ASSERT_EQ(graph.Connect(source.Get(), decoder.Get()), S_OK);
    ASSERT_EQ(graph.Connect(decoder.Get(), sink.Get()), S_OK);
    EXPECT_TRUE(FAILED(graph.control->Run()));
    graph.control->Stop();
  }
  // Removed only after the inner scope has released the graph and filters, so lines from their
  // teardown still reach the recorder.
  SetDiagnosticsSink(nullptr, nullptr);
  std::lock_guard<std::mutex> hold(diagLock);
  // All three texts must stand in the same line; finding them spread over several lines does not
  // count.
  const bool named = std::any_of(diagLines.begin(), diagLines.end(), [](const std::string& line) {
    return line.find("ffdeshow A-Deocder") != std::string::npos && line.find("XForm In") != std::string::npos &&
           line.find("avcodec_open2") != std::string::npos;
  });
  EXPECT_TRUE(named);
}

}  // namespace
