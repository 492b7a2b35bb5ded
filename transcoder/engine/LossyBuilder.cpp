/*
 * Builds the re-encoding graph, or a shorter one for preview, by adding filters one after another
 * and joining their pins. BuildGraph sets the path: source, video decoder, subtitle filter if
 * wanted, picture processing, then either a renderer or the audio decoder, encoders, mux and
 * writer. The steps hand over through members, as each stores its output pin and a later one reads
 * it, so their order matters and a null pin tells that a step was skipped or failed. Audio
 * failures are judged once, after the mux has been connected.
 */
#include "transcoder/engine/LossyBuilder.h"

#include "transcoder/engine/DecoderChoice.h"
#include "transcoder/engine/EncoderSettings.h"
#include "transcoder/engine/EngineTexts.h"
#include "transcoder/engine/PinHelpers.h"
#include "transcoder/engine/PreviewBridge.h"
#include "transcoder/tasks/OverlayFileCheck.h"

#include "components/postvideo/PostVideoInterfaces.h"
#include "components/subrender/SubtitleRendererInterface.h"
#include "platform/com/Com.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/WString.h"

#include <memory>

namespace {

using namespace graph_filters;

// OverlaySettings::place selects between these two: 0 gives the first, 1 the second, and other
// values leave the filter's placement untouched.
constexpr int kSubtitleModeBottomCentre = 8;
constexpr int kSubtitleModeCustom = 12;
constexpr int kOverlayPositionMode = 10;
constexpr int kDeclarationScrollSpeed = -80;
// Reference time counts in units of 100 ns, so 90 s are 900000000.
constexpr int64_t kUnitsPerSecond = 10000000;

// DeleteMediaType frees the format block along with the structure, which a plain delete would not
// do.
struct MediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
};

// The subtype of the first audio media type the pin offers; false when it offers none.
bool FirstAudioSubtype(IPin* pin, GUID& subtype) {
  ComPtr<IEnumMediaTypes> types;
  if (!pin || FAILED(pin->EnumMediaTypes(types.GetAddressOf())) || !types) return false;
  for (;;) {
    AM_MEDIA_TYPE* raw = nullptr;
    ULONG fetched = 0;
    // Next answers S_FALSE at the end of the list, and that is how the loop ends when no audio
    // type is found.
    if (types->Next(1, &raw, &fetched) != S_OK || fetched != 1) return false;
    // Owned from here on, so the type is freed both when the loop goes round and at the return
    // below.
    std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter> type(raw);
    if (type->majortype == MEDIATYPE_Audio) {
      subtype = type->subtype;
      return true;
    }
  }
}

// ConnectedTo hands out a reference of its own, which peer releases on return.
bool IsConnected(IPin* pin) {
  ComPtr<IPin> peer;
  return SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer;
}

// The sign is tested before the cast to an unsigned type. With a count of 0 no index passes.
bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

// Halves the top byte, rounding down, and keeps the lower 24 bits: 0x81102030 becomes 0x40102030.
// A top byte of 0xFF is the exception and stays, while 0xFE becomes 0x7F.
uint32_t HalveOpacity(uint32_t colour) {
  uint32_t alpha = colour >> 24;
  if (alpha == 0xFF) return colour;
  return ((alpha >> 1) << 24) | (colour & 0x00FFFFFFu);
}

LossyBuilder::LossyBuilder() = default;

// With a filter handed in, ApplyOverlaySettings can be used without building a graph. BuildGraph
// would replace it with a filter of its own.
LossyBuilder::LossyBuilder(ComPtr<IBaseFilter> postVideo) : postVideoFilter(std::move(postVideo)) {}

LossyBuilder::~LossyBuilder() {
  // No streaming thread may still deliver into the bridge or the filters released below.
  StopGraphForTeardown();
  // The bridge goes before videoEncoderFilter, since it was connected to that filter's preview
  // pin.
  previewBridge.reset();
  audioEncoderFilter.Reset();
  videoEncoderFilter.Reset();
  subtitleFilter.Reset();
  postVideoFilter.Reset();
  audioEncoderOut.Reset();
  videoEncoderOut.Reset();
  subtitleFilterOut.Reset();
  postVideoOut.Reset();
  audioDecoderOut.Reset();
  videoDecoderOut.Reset();
}

// Changes the task on the way: the stream lists become those of the splitter, an audio index out
// of range becomes 0, and failures with a known reason set errorText.
bool LossyBuilder::BuildGraph(DSTranscodeConfig& task, bool preview) {
  // Probing's stream list, before AddSource replaces it with the splitter's pins: a source
  // whose audio the splitter cannot even offer still has audio the output must carry.
  const bool sourceHasAudio = !task.audioStreams.empty();
  if (!CreateGraph()) return false;
  if (!AddSource(task)) {
    // AddSource names an unreadable file itself, so only an empty text is filled in.
    if (task.errorText.empty()) task.errorText = kTextUnsupportedFormat;
    return false;
  }
  if (!AddVideoDecoder(task)) {
    task.errorText = kTextUnsupportedVideo;
    return false;
  }
  // The result is not needed. Without subtitle pins, or outside a preview without a valid index,
  // subtitleFilter stays null and AddPostVideoFilter connects straight to the video decoder.
  AddSubtitleFilter(task, preview);
  if (!AddPostVideoFilter()) return false;
  ConnectSubtitlePins(task);
  ApplyOverlaySettings(task);
  // A preview carries on without the refused overlay. An encode ends here, before any encoder is
  // created, because its result would lack something the task asked for.
  if (!preview && !overlayRefusal_.empty()) {
    Diag(DiagSeverity::Error, "re-encoding graph: PostvideoEx cannot draw the task's overlay file: %s",
         WideToUtf8(overlayRefusal_).c_str());
    task.errorText = overlayRefusal_;
    return false;
  }
  if (preview) {
    AddPreviewRenderer();
    return true;
  }
  // A failure here does not end the build yet. It leaves audioDecoderOut null, AddAudioEncoder
  // then declines, and AudioCarried settles the matter below.
  AddAudioDecoder(task);
  ComPtr<IPin> previewPin;
  if (task.videoEncoder == EncoderVP8) {
    if (!AddVp8Encoder(previewPin)) return false;
    ApplyVp8Settings(videoEncoderFilter.Get(), task);
  } else if (task.videoEncoder == EncoderH264) {
    if (!AddH264Encoder(previewPin)) return false;
    ApplyH264Settings(videoEncoderFilter.Get(), task);
  } else {
    Diag(DiagSeverity::Error, "re-encoding graph: video encoder %d is neither VP8 nor H.264", task.videoEncoder);
    return false;
  }
  if (AddAudioEncoder()) ApplyAudioSettings(task);
  ConnectPreviewBridge(previewPin.Get());
  if (!AddMux(task)) return false;
  // The two conditions cover different sources: one where probing found audio but the splitter
  // offers no pin for it, and one where only the splitter shows audio. The test has to follow
  // AddMux, which makes the encoder's output connection.
  if ((sourceHasAudio || !audioPins.empty()) && !AudioCarried()) {
    Diag(DiagSeverity::Error,
         "re-encoding graph: the source's audio cannot be decoded and encoded; not writing a file "
         "without it");
    task.errorText = kTextUnsupportedAudio;
    return false;
  }
  // The writer comes last, so none of the failures above gets as far as adding it.
  return AddFileWriter(task);
}

// Looks at the pins themselves, because AddAudioEncoder and AddMux do not check their audio
// connections. Both ends count: an encoder linked to the mux but not to a decoder would carry no
// sound.
bool LossyBuilder::AudioCarried() const {
  if (!audioEncoderFilter || !audioEncoderOut || !IsConnected(audioEncoderOut.Get())) return false;
  ComPtr<IPin> input = FirstInputPin(audioEncoderFilter.Get());
  return input && IsConnected(input.Get());
}

bool LossyBuilder::AddSource(DSTranscodeConfig& task) {
  SourceChoice choice;
  if (!ChooseSource(ClassifyFormat(task.srcFormat), choice)) {
    Diag(DiagSeverity::Error, "re-encoding graph: no splitter for the container \"%s\"",
         WideToUtf8(task.srcFormat).c_str());
    return false;
  }
  if (_waccess(task.srcPath.c_str(), 4) != 0) {
    Diag(DiagSeverity::Error, "re-encoding graph: source %s is not readable", WideToUtf8(task.srcPath).c_str());
    task.errorText = kTextSourceReadError;
    task.state = TaskFailed;
    return false;
  }
  // With a reader, that filter opens the file and feeds the splitter. Without one, the splitter
  // opens the file itself.
  if (choice.reader) {
    ComPtr<IBaseFilter> reader = CreateAndAdd(*choice.reader);
    if (!reader || !LoadFile(reader.Get(), task.srcPath, choice.reader->graphName)) return false;
    sourceFilter = CreateAndAdd(*choice.splitter);
    if (!sourceFilter || !ConnectPins(FirstOutputPin(reader.Get()).Get(), FirstInputPin(sourceFilter.Get()).Get(),
                                      "File Reader -> splitter"))
      return false;
  } else {
    sourceFilter = CreateAndAdd(*choice.splitter);
    if (!sourceFilter || !LoadFile(sourceFilter.Get(), task.srcPath, choice.splitter->graphName)) return false;
  }
  std::vector<MediaStreamInfo> audio;
  std::vector<SubtitleStreamInfo> subtitles;
  ClassifySourcePins(&audio, &subtitles);
  // Compares addresses, so ChooseSource has to point at the kMpegSplitter constant. In this mode a
  // pin does not stand for one stream, so the lists are described from the splitter's own streams.
  streamSelectMode = choice.splitter == &kMpegSplitter;
  if (streamSelectMode) DescribeSelectableStreams(audio, subtitles);
  StoreStreamLists(task, std::move(audio), std::move(subtitles));
  return true;
}

bool LossyBuilder::AddVideoDecoder(DSTranscodeConfig& task) {
  const GraphFilter* decoderClass = ChooseVideoDecoder(ClassifyVideoCodec(task.srcVideoCodec));
  if (!decoderClass) {
    Diag(DiagSeverity::Error, "re-encoding graph: no video decoder for the codec \"%s\"",
         WideToUtf8(task.srcVideoCodec).c_str());
    return false;
  }
  ComPtr<IBaseFilter> decoder = CreateAndAdd(*decoderClass);
  if (!decoder) return false;
  ComPtr<IPin> input = FirstInputPin(decoder.Get());
  if (videoPins.empty()) {
    Diag(DiagSeverity::Error, "re-encoding graph: the splitter offers no video pin");
    return false;
  }
  // Only the video pin is offered to the video decoder: an audio pin in its place would at
  // best be refused, hiding why the video pin was, and at worst take the audio stream away
  // from the audio decoder.
  if (!ConnectPins(videoPins[0].Get(), input.Get(), "video pin -> video decoder")) return false;
  videoDecoderOut = FirstOutputPin(decoder.Get());
  return true;
}

// The decoder is chosen by the media type the pin offers, not by the codec name in the task. Every
// false return leaves audioDecoderOut unset or null, which later steps read as no audio.
bool LossyBuilder::AddAudioDecoder(DSTranscodeConfig& task) {
  if (audioPins.empty()) return false;
  IPin* pin = nullptr;
  if (streamSelectMode) {
    // The corrected index is written back, so the task names the stream that is really used.
    if (!InRange(task.audioStreamIndex, task.audioStreams.size())) task.audioStreamIndex = 0;
    // The pin is the same for every stream, and SelectAudioStream makes the splitter send the
    // wanted one through it. Index 2 thus means audioPins[0] here but audioPins[2] in the other
    // branch.
    pin = audioPins[0].Get();
    SelectAudioStream(task.audioStreamIndex);
  } else {
    if (!InRange(task.audioStreamIndex, audioPins.size())) task.audioStreamIndex = 0;
    pin = audioPins[task.audioStreamIndex].Get();
  }
  GUID subtype;
  if (!FirstAudioSubtype(pin, subtype)) {
    Diag(DiagSeverity::Warning, "re-encoding graph: audio pin \"%s\" offers no audio type",
         WideToUtf8(PinName(pin)).c_str());
    return false;
  }
  const GraphFilter& decoderClass = ChooseAudioDecoder(subtype);
  ComPtr<IBaseFilter> decoder;
  // An address comparison again, so ChooseAudioDecoder must return the table entry itself. This
  // class needs its own path because the wrapper is an empty shell until Init names the DMO, and
  // that has to happen before it joins the graph.
  if (&decoderClass == &kWmaDecoderWrapper) {
    HRESULT hr = CoCreateInstance(decoderClass.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
    ComPtr<IDMOWrapperFilter> wrapper;
    if (SUCCEEDED(hr)) hr = QueryInterfaceAs(decoder.Get(), &wrapper);
    if (SUCCEEDED(hr)) hr = wrapper->Init(kWmaDecoderDmo, kWmaDecoderDmoCategory);
    if (FAILED(hr)) {
      Diag(DiagSeverity::Warning, "re-encoding graph: \"WMA decode dmo\" setup answered %s", HResultText(hr).c_str());
      return false;
    }
    if (!AddToGraph(decoder.Get(), decoderClass.graphName)) return false;
  } else {
    decoder = CreateAndAdd(decoderClass);
    if (!decoder) return false;
  }
  if (!ConnectPins(pin, FirstInputPin(decoder.Get()).Get(), "audio pin -> audio decoder")) return false;
  audioDecoderOut = FirstOutputPin(decoder.Get());
  return audioDecoderOut != nullptr;
}

bool LossyBuilder::AddSubtitleFilter(DSTranscodeConfig& task, bool preview) {
  if (subtitlePins.empty()) {
    subtitleFilterOut.Reset();
    return false;
  }
  // In stream-select mode the single subtitle pin carries whichever stream the splitter
  // has enabled, so the index is checked against the splitter's stream list.
  const size_t streams = streamSelectMode ? task.subtitleStreams.size() : subtitlePins.size();
  // A preview takes the filter in even when no stream is chosen, so that SelectSubtitleLanguage
  // has something to act on.
  if (!preview && !InRange(task.subtitleStreamIndex, streams)) return false;
  subtitleFilter = CreateAndAdd(kSubtitleRenderer);
  if (!subtitleFilter ||
      !ConnectPins(videoDecoderOut.Get(), FirstInputPin(subtitleFilter.Get()).Get(), "video decoder -> vsfilter"))
    return false;
  subtitleFilterOut = FirstOutputPin(subtitleFilter.Get());
  return subtitleFilterOut != nullptr;
}

void LossyBuilder::ConnectSubtitlePins(DSTranscodeConfig& task) {
  if (!subtitleFilter) return;
  // Input 0 of vsfilter takes the video, so subtitle pins are shifted by one: two of them go to
  // inputs 1 and 2. Inputs that are already connected are left alone.
  for (size_t i = 1; i <= subtitlePins.size(); ++i) {
    ComPtr<IPin> input = InputPinAt(subtitleFilter.Get(), static_cast<int>(i));
    if (!input) {
      Diag(DiagSeverity::Warning, "re-encoding graph: vsfilter has no subtitle input pin %zu", i);
      break;
    }
    if (!IsConnected(input.Get())) ConnectPins(subtitlePins[i - 1].Get(), input.Get(), "subtitle pin -> vsfilter");
  }
  if (streamSelectMode) {
    // The splitter is told which stream to send through its single subtitle pin. For vsfilter that
    // stream is then number 0, whatever its index in the task.
    if (InRange(task.subtitleStreamIndex, task.subtitleStreams.size())) SelectSubtitleStream(task.subtitleStreamIndex);
    SelectSubtitleLanguage(0);
  } else {
    // Here each stream has a pin of its own, so the task's index is passed on as it is.
    SelectSubtitleLanguage(task.subtitleStreamIndex);
  }
}

bool LossyBuilder::SelectSubtitleLanguage(int n) {
  // Having no subtitle filter counts as success, since there is nothing to switch.
  if (!subtitleFilter) return true;
  ComPtr<ISubtitleRendererControl> control = subtitleFilter.As<ISubtitleRendererControl>();
  if (!control) return false;
  control->SetSubtitlesShown(TRUE);
  HRESULT hr = control->SelectSubtitleStream(n);
  if (FAILED(hr))
    Diag(DiagSeverity::Warning, "vsfilter: slot 8 (subtitle stream %d) answered %s", n, HResultText(hr).c_str());
  return SUCCEEDED(hr);
}

bool LossyBuilder::AddColourConverterBetween(IPin* upstream, IPin* downstream) {
  ComPtr<IBaseFilter> converter = CreateAndAdd(kColourConverter);
  if (!converter) return false;
  ConnectPins(upstream, FirstInputPin(converter.Get()).Get(), "-> color conver Source");
  ConnectPins(FirstOutputPin(converter.Get()).Get(), downstream, "color conver Source ->");
  return true;
}

bool LossyBuilder::AddPostVideoFilter() {
  postVideoFilter = CreateAndAdd(kPostVideo);
  if (!postVideoFilter) return false;
  ComPtr<IPin> input = FirstInputPin(postVideoFilter.Get());
  IPin* upstream = subtitleFilter ? subtitleFilterOut.Get() : videoDecoderOut.Get();
  // The direct connection is tried first, and the converter is added only after a refusal, which
  // spares a conversion where the formats already agree.
  if (!ConnectPins(upstream, input.Get(), "decoded video -> PostvideoEx") &&
      !AddColourConverterBetween(upstream, input.Get()))
    return false;
  postVideoOut = FirstOutputPin(postVideoFilter.Get());
  return postVideoOut != nullptr;
}

bool LossyBuilder::AddH264Encoder(ComPtr<IPin>& previewPin) {
  if (!postVideoOut) return false;
  videoEncoderFilter = CreateAndAdd(kH264Encoder);
  if (!videoEncoderFilter) return false;
  ConnectPins(postVideoOut.Get(), FirstInputPin(videoEncoderFilter.Get()).Get(), "PostvideoEx -> H264Encoder");
  // The encoder's outputs are told apart by name, not position. A missing preview pin is accepted
  // and only means that ConnectPreviewBridge does nothing; "XForm Out" is required.
  previewPin = FindPinByName(videoEncoderFilter.Get(), u"PreView");
  videoEncoderOut = FindPinByName(videoEncoderFilter.Get(), u"XForm Out");
  return videoEncoderOut != nullptr;
}

bool LossyBuilder::AddVp8Encoder(ComPtr<IPin>& previewPin) {
  if (!postVideoOut) return false;
  videoEncoderFilter = CreateAndAdd(kVp8Encoder);
  if (!videoEncoderFilter) return false;
  ComPtr<IPin> input = FirstInputPin(videoEncoderFilter.Get());
  previewPin = FindPinByName(videoEncoderFilter.Get(), u"~Preview");
  // Unlike in AddH264Encoder, the preview pin is required here, and it is checked before the
  // encoder is connected.
  if (!previewPin) {
    Diag(DiagSeverity::Error, "re-encoding graph: Vp8Encoder has no \"~Preview\" pin");
    return false;
  }
  ConnectPins(postVideoOut.Get(), input.Get(), "PostvideoEx -> Vp8Encoder");
  videoEncoderOut = FindPinByName(videoEncoderFilter.Get(), u"VP8 Video");
  return videoEncoderOut != nullptr;
}

bool LossyBuilder::AddAudioEncoder() {
  if (!audioDecoderOut) return false;
  audioEncoderFilter = CreateAndAdd(kVorbisEncoder);
  if (!audioEncoderFilter) return false;
  // A refused connection is not reported from here; AudioCarried finds the open input later.
  ConnectPins(audioDecoderOut.Get(), FirstInputPin(audioEncoderFilter.Get()).Get(), "audio decoder -> oggEncoder");
  audioEncoderOut = FirstOutputPin(audioEncoderFilter.Get());
  return true;
}

bool LossyBuilder::ApplyAudioSettings(const DSTranscodeConfig& task) {
  return audioEncoderFilter && ApplyVorbisSettings(audioEncoderFilter.Get(), task);
}

// Works through three interfaces of the filter in turn: picture, subtitle, then logo and
// declaration. A missing interface ends the method with true and leaves the later groups unset.
// False means the task has no known video encoder or no videoParams. A file the filter will not
// take is noted in overlayRefusal_, not in the return value.
bool LossyBuilder::ApplyOverlaySettings(const DSTranscodeConfig& task) {
  ComPtr<IPostVideoControl> control = postVideoFilter.As<IPostVideoControl>();
  if (!control) return true;
  const RECT& crop = task.cropRect;
  // The arguments run left, right, top, bottom, which is not the member order of RECT.
  control->SetCrop(crop.left, crop.right, crop.top, crop.bottom);
  // Guards the use of videoParams on the next line. The crop has been set by then, but size and
  // overlays have not.
  if ((task.videoEncoder != EncoderVP8 && task.videoEncoder != EncoderH264) || !task.videoParams) return false;
  control->SetOutputSize(task.videoParams->width, task.videoParams->height);

  ComPtr<IPostVideoSubtitle> subtitle = postVideoFilter.As<IPostVideoSubtitle>();
  if (!subtitle) return true;
  const OverlaySettings& sub = task.subtitle;
  // Widened before multiplying: 300 s make 3000000000 units, more than a signed 32-bit integer
  // holds.
  subtitle->SetMovieLength(static_cast<int64_t>(task.durationSec) * kUnitsPerSecond);
  // An empty text is passed to the filter too, but its failure is no refusal, because the task
  // then asks for no subtitle file.
  if (FAILED(subtitle->LoadSubtitle(sub.text.c_str(), 0)) && !sub.text.empty())
    overlayRefusal_ = RefusedOverlayFileReason(OverlayFileKind::Subtitle, sub.text);
  subtitle->SetSubtitleFont(sub.font);
  subtitle->SetSubtitleColor(sub.textColor);
  if (sub.place == 0) subtitle->SetSubtitlePlacement(kSubtitleModeBottomCentre, sub.x, sub.y);
  if (sub.place == 1) subtitle->SetSubtitlePlacement(kSubtitleModeCustom, sub.x, sub.y);
  subtitle->SetSubtitleDelay(sub.delay);
  // Outline colours go through HalveOpacity; the text colours are passed on unchanged.
  subtitle->SetSubtitleOutlineColor(HalveOpacity(sub.outlineColor));

  ComPtr<IPostVideoOverlay> overlay = postVideoFilter.As<IPostVideoOverlay>();
  if (!overlay) return true;
  const OverlaySettings& logo = task.logo;
  // The first refusal is kept, so a refused logo does not hide the reason given for the subtitle.
  if (FAILED(overlay->SetLogoPicture(logo.text.c_str())) && !logo.text.empty() && overlayRefusal_.empty())
    overlayRefusal_ = RefusedOverlayFileReason(OverlayFileKind::Logo, logo.text);
  overlay->SetLogoPosition(kOverlayPositionMode, logo.x, logo.y);
  overlay->SetLogoSchedule(logo.times, logo.seconds, logo.always);
  const OverlaySettings& declaration = task.declaration;
  overlay->SetDeclarationText(declaration.text.c_str());
  overlay->SetDeclarationScroll(kDeclarationScrollSpeed, declaration.scroll);
  overlay->SetDeclarationPosition(kOverlayPositionMode, declaration.x, declaration.y);
  overlay->SetDeclarationFont(declaration.font);
  overlay->SetDeclarationColor(declaration.textColor);
  overlay->SetDeclarationOutlineColor(HalveOpacity(declaration.outlineColor));
  overlay->SetDeclarationSchedule(declaration.times, declaration.seconds, declaration.always);
  return true;
}

bool LossyBuilder::SendEncodedCodecNames(const DSTranscodeConfig& task) {
  // BuildGraph turns away other encoders before the mux is added, so there the second name stands
  // for H.264 alone. audioStreams is by then the list AddSource stored, and its audio is encoded
  // to Vorbis whatever the source codec was.
  return SendCodecNames(task.videoEncoder == EncoderVP8 ? "VP8" : "H264", task.audioStreams.empty() ? "" : "VORBIS");
}

bool LossyBuilder::AddMux(const DSTranscodeConfig& task) {
  if (!videoEncoderOut) return false;
  muxFilter = CreateAndAdd(kMux);
  // A refused video connection ends the build, whereas the audio connection below is left for
  // AudioCarried to judge.
  if (!muxFilter ||
      !ConnectPins(videoEncoderOut.Get(), InputPinAt(muxFilter.Get(), 0).Get(), "video encoder -> orx muxter input 0"))
    return false;
  if (audioEncoderOut)
    ConnectPins(audioEncoderOut.Get(), InputPinAt(muxFilter.Get(), 1).Get(), "oggEncoder -> orx muxter input 1");
  muxOutPin = FirstOutputPin(muxFilter.Get());
  return SendEncodedCodecNames(task);
}

bool LossyBuilder::AddPreviewRenderer() {
  ComPtr<IBaseFilter> renderer = CreateAndAdd(kPreviewRenderer);
  if (!renderer) return false;
  ComPtr<IPin> input = FirstInputPin(renderer.Get());
  // As in AddPostVideoFilter, the converter is added only when the renderer refuses the picture
  // directly.
  return ConnectPins(postVideoOut.Get(), input.Get(), "PostvideoEx -> VMR Render") ||
         AddColourConverterBetween(postVideoOut.Get(), input.Get());
}

void LossyBuilder::ConnectPreviewBridge(IPin* previewPin) {
  if (!previewPin) return;
  auto bridge = std::make_unique<PreviewBridge>();
  // The bridge is kept only once it is connected. Otherwise it is destroyed on return and the
  // encode goes on without a live picture.
  if (bridge->Connect(graph.Get(), previewPin)) previewBridge = std::move(bridge);
}
