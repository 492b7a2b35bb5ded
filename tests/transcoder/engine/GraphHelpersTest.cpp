// The builders' helpers that need no outside component: pin lookup on the runtime's own
// filters, the sorting and description of source pins, the stream list names, the
// decoder and splitter tables, the encoder value mappings and the opacity halving.
#include "transcoder/engine/BaseGraphBuilder.h"
#include "transcoder/engine/DecoderChoice.h"
#include "transcoder/engine/EncoderSettings.h"
#include "transcoder/engine/LossyBuilder.h"
#include "transcoder/engine/PinHelpers.h"

#include "tests/platform/support/ComScope.h"

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/kernel/WString.h"

#include <gtest/gtest.h>

namespace {

using namespace graph_filters;

// Feeds the graph builders' helper functions hand-made media types, numeric kinds and codec names,
// and compares the description, enum value or filter entry that comes back. AudioType makes the
// wave formats for the rate checks, whole, cut short or mislabelled. Most of the other checks are
// tables in which each row pairs an input with its expected answer, so a new kind or subtype needs
// a new row or list member. The tests share no state, and only the pin lookup at the end creates
// COM objects.
CMediaType AudioType(DWORD avgBytesPerSec, ULONG formatLength = sizeof(WAVEFORMATEX),
                     const GUID& formatType = FORMAT_WaveFormatEx) {
  CMediaType type(MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_AAC);
  type.SetFormatType(&formatType);
  WAVEFORMATEX wave{};
  wave.nSamplesPerSec = 48000;
  wave.nAvgBytesPerSec = avgBytesPerSec;
  // The block starts zeroed and the copy stops at the smaller of the two sizes, so a formatLength
  // below sizeof(WAVEFORMATEX) gives a truncated header without reading or writing past either
  // buffer.
  std::vector<BYTE> block(formatLength, 0);
  std::memcpy(block.data(), &wave, std::min<size_t>(formatLength, sizeof wave));
  type.SetFormat(block.data(), formatLength);
  return type;
}

TEST(StreamDescriptionTest, AudioRatesComeOnlyFromACompleteWaveFormat) {
  // The top three bits of the byte rate are set on purpose. Only when they are masked off does
  // 16000 bytes per second remain, and 16000 * 8 / 1000 gives the expected 128 kbit/s.
  MediaStreamInfo info = DescribeAudioType(AudioType(0xE0000000u | 16000), u"Audio - English");
  EXPECT_EQ(info.bitrateKbps, 128);  // low 29 bits / 125
  EXPECT_EQ(info.sampleRate, 48000);
  EXPECT_EQ(info.name, u"Audio - English");
  // A block shorter than a WAVEFORMATEX, or another format type, is not read.
  for (const CMediaType& type : {AudioType(16000, 8), AudioType(16000, sizeof(WAVEFORMATEX), FORMAT_VideoInfo)}) {
    // The 8-byte block still holds the whole sample rate, at offsets 4 to 7, and ends just before
    // the byte rate. Both values must be 0 all the same: a short block is refused as a whole, not
    // read as far as it goes.
    MediaStreamInfo unread = DescribeAudioType(type, u"x");
    EXPECT_EQ(unread.bitrateKbps, 0);
    EXPECT_EQ(unread.sampleRate, 0);
  }
}

// The mixed rows fix which field decides: a stream major type with an MPEG-2 video subtype counts
// as video, while an audio major type stays audio even with an MPEG-2 video format block.
TEST(StreamDescriptionTest, PinsAreSortedByTheirFirstType) {
  struct Case {
    GUID major, subtype, format;
    SourcePinKind kind;
  } cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, SourcePinKind::Video},
      {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, SourcePinKind::Video},
      {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_MPEG2Video, SourcePinKind::Audio},
      {MEDIATYPE_Audio, MEDIASUBTYPE_AAC, FORMAT_WaveFormatEx, SourcePinKind::Audio},
      {MEDIATYPE_Text, GUID_NULL, FORMAT_None, SourcePinKind::Subtitle},
      {MEDIATYPE_Subtitle, GUID_NULL, FORMAT_None, SourcePinKind::Subtitle},
      {MEDIATYPE_Midi, GUID_NULL, FORMAT_None, SourcePinKind::Other},
  };
  for (const Case& c : cases) {
    CMediaType type(c.major);
    type.SetSubtype(&c.subtype);
    type.SetFormatType(&c.format);
    EXPECT_EQ(ClassifyMediaType(type), c.kind) << WideToUtf8(GuidToString(c.major));
  }
}

TEST(StreamDescriptionTest, StoredListsAreNumberedWithoutTheSplitterPrefixes) {
  DSTranscodeConfig task;
  // This entry must be gone afterwards: the size of 2 below holds only if storing replaces the old
  // list instead of appending to it.
  task.audioStreams.push_back({7, 1, 1, u"old", u"AAC"});
  std::vector<MediaStreamInfo> audio{{0, 128, 48000, u"Audio - English", {}}, {0, 96, 44100, u"Audio - Japanese", {}}};
  std::vector<SubtitleStreamInfo> subtitles{{0, u"Subtitle - Chinese (Subtitle - forced)", {}}};
  StoreStreamLists(task, audio, subtitles);
  ASSERT_EQ(task.audioStreams.size(), 2u);
  EXPECT_EQ(task.audioStreams[0].name, u"1-English");
  EXPECT_EQ(task.audioStreams[1].name, u"2-Japanese");
  // Both inputs carry id 0, so the stored id comes from the position. It counts from zero while
  // the name counts from one: the second stream gets id 1 and "2-Japanese".
  EXPECT_EQ(task.audioStreams[1].streamId, 1);
  EXPECT_EQ(task.audioStreams[0].bitrateKbps, 128);
  ASSERT_EQ(task.subtitleStreams.size(), 1u);
  // The prefix goes in both places, at the start of the name and inside the parentheses.
  EXPECT_EQ(task.subtitleStreams[0].name, u"1-Chinese (forced)");
}

TEST(DecoderChoiceTest, SplittersFollowTheContainerClass) {
  struct Case {
    SourceFormatKind kind;
    const GraphFilter* reader;
    const GraphFilter* splitter;
  } cases[] = {
      {1, &kFileReader, &kRealMediaSplitter}, {2, nullptr, &kAviSplitter},        {3, nullptr, &kMatroskaSplitter},
      {4, &kFileReader, &kMp4Splitter},       {6, &kFileReader, &kMp4Splitter},   {7, &kFileReader, &kMpegSplitter},
      {8, &kFileReader, &kMpegSplitter},      {10, &kFileReader, &kMpegSplitter}, {11, &kFileReader, &kMpegSplitter},
      {16, &kFileReader, &kMpegSplitter},     {14, nullptr, &kAsfReader},         {23, &kFileReader, &kFlvSplitter},
  };
  for (const Case& c : cases) {
    // A fresh choice for each row keeps a reader or splitter left by the row before from passing
    // as this row's answer. A null reader is a valid result here, as for kinds 2, 3 and 14.
    SourceChoice choice;
    ASSERT_TRUE(ChooseSource(c.kind, choice)) << c.kind;
    EXPECT_EQ(choice.reader, c.reader) << c.kind;
    EXPECT_EQ(choice.splitter, c.splitter) << c.kind;
  }
  SourceChoice none;
  for (SourceFormatKind kind : {0, 5, 9, 12, 13, 15, 22, 24, kUnknownKind}) EXPECT_FALSE(ChooseSource(kind, none));
  // The condition runs first, so the splitter is read only after ChooseSource has filled it. This
  // also ties the name classifier to the numbers used in the table.
  EXPECT_EQ(ChooseSource(ClassifyFormat(u"Matroska"), none) ? none.splitter : nullptr, &kMatroskaSplitter);
}

TEST(DecoderChoiceTest, VideoDecodersFollowTheCodecClass) {
  EXPECT_EQ(ChooseVideoDecoder(ClassifyVideoCodec(u"AVC")), &kAvcDecoder);
  for (VideoCodecKind kind : {0, 1}) EXPECT_EQ(ChooseVideoDecoder(kind), &kMpeg2Decoder);
  for (VideoCodecKind kind : {2, 4, 7, 8, 10, 31, 53}) EXPECT_EQ(ChooseVideoDecoder(kind), &kGeneralVideoDecoder);
  for (VideoCodecKind kind : {15, 16, 17, 18, 19, 21}) EXPECT_EQ(ChooseVideoDecoder(kind), &kMpcVideoDecoder);
  for (VideoCodecKind kind : {5, 6}) EXPECT_EQ(ChooseVideoDecoder(kind), &kAvcDecoder);
  for (VideoCodecKind kind : {11, 14}) EXPECT_EQ(ChooseVideoDecoder(kind), &kRealVideoDecoder);
  // Kinds without a decoder answer null, so callers of the video chooser have to test the pointer.
  for (VideoCodecKind kind : {3, 9, 20, 22, 26, 30, 54, kUnknownKind}) EXPECT_EQ(ChooseVideoDecoder(kind), nullptr);
}

TEST(DecoderChoiceTest, AudioDecodersFollowTheFirstListHoldingTheSubtype) {
  EXPECT_EQ(&ChooseAudioDecoder(FourccSubtype(0x00FF)), &kAacDecoder);
  EXPECT_EQ(&ChooseAudioDecoder(FourccSubtype(0x2001)), &kMpaDecoder);
  EXPECT_EQ(&ChooseAudioDecoder(MEDIASUBTYPE_DOLBY_AC3), &kGeneralAudioDecoder);
  EXPECT_EQ(&ChooseAudioDecoder(FourccSubtype(MakeFourcc('s', 'o', 'w', 't'))), &kGeneralAudioDecoder);
  EXPECT_EQ(&ChooseAudioDecoder(FourccSubtype(MakeFourcc('C', 'O', 'O', 'K'))), &kRealAudioDecoder);
  EXPECT_EQ(&ChooseAudioDecoder(FourccSubtype(0x0161)), &kWmaDecoderWrapper);
  // The audio chooser returns a reference and so cannot answer "none"; an unlisted subtype falls
  // back to the general decoder.
  EXPECT_EQ(&ChooseAudioDecoder(MEDIASUBTYPE_PCM), &kGeneralAudioDecoder);  // in no list
}

TEST(EncoderValuesTest, SpeedsAndOutlineOpacity) {
  EXPECT_EQ(H264EncoderSpeed(0), 5);
  EXPECT_EQ(H264EncoderSpeed(10), 15);
  EXPECT_EQ(Vp8EncoderSpeed(0), 2);
  EXPECT_EQ(Vp8EncoderSpeed(1), 1);
  EXPECT_EQ(Vp8EncoderSpeed(2), 0);
  // Only the top byte changes, and it rounds down: 0x7F becomes 0x3F and 0x01 becomes 0x00, with
  // the colour bytes kept. A fully opaque 0xFF is the exception and stays whole.
  EXPECT_EQ(HalveOpacity(0x80000000u), 0x40000000u);
  EXPECT_EQ(HalveOpacity(0xFF000000u), 0xFF000000u);
  EXPECT_EQ(HalveOpacity(0x7F0000FFu), 0x3F0000FFu);
  EXPECT_EQ(HalveOpacity(0x01123456u), 0x00123456u);
}

TEST(PinHelpersTest, FindsPinsByDirectionPositionAndName) {
  // Declared before the COM pointers so that it is destroyed after them, and their releases still
  // run inside the scope.
  ComScope com;
  ComPtr<IBaseFilter> reader, writer;
  ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&reader)), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)), S_OK);
  ComPtr<IPin> pin;
  EXPECT_EQ(FirstOutputPin(reader.Get(), &pin), S_OK);
  EXPECT_EQ(PinName(pin.Get()), u"Output");
  // The pointer held the output pin a moment ago; a failed lookup must leave it empty, not keep
  // the old pin.
  EXPECT_EQ(FirstInputPin(reader.Get(), &pin), E_FAIL);
  EXPECT_FALSE(pin);
  EXPECT_EQ(FirstInputPin(writer.Get(), &pin), S_OK);
  EXPECT_EQ(InputPinAt(writer.Get(), 0, &pin), S_OK);
  EXPECT_EQ(InputPinAt(writer.Get(), 1, &pin), E_FAIL);
  EXPECT_EQ(FindPinByName(reader.Get(), u"Output", &pin), S_OK);
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(FindPinByName(reader.Get(), u"Outpu", &pin), E_FAIL);
  EXPECT_EQ(FindPinByName(nullptr, u"Output", &pin), E_FAIL);
}

}  // namespace
