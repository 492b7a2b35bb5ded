/*
 * Builds the shared parts of a DirectShow graph: the graph manager, filters created by class,
 * direct pin links, the source's pins sorted by media type, and the file writer behind the mux.
 * CreateGraph must succeed before filters are added, sourceFilter must be set before its pins or
 * streams are examined, and the mux and its output pin must exist before codec names are sent or
 * the writer is linked. Steps answer false or null on failure, and failureCause_ keeps the latest
 * recorded cause. The free functions turn media types into stream descriptions and number them for
 * the task.
 */
#include "transcoder/engine/BaseGraphBuilder.h"

#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/PinHelpers.h"
#include "transcoder/tasks/OutputClaim.h"

#include "mux/filter/IORXMuxFilter.h"
#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamSelect.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// DeleteMediaType frees the format block as well as the structure, so a plain delete or
// CoTaskMemFree of the pointer would not do.
struct MediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
};
using OwnedMediaType = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter>;

// The first media type the pin offers, or null.
OwnedMediaType FirstMediaType(IPin* pin) {
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.GetAddressOf())) || !types) return nullptr;
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  // S_FALSE (nothing left to fetch) is a success code, so the answer is compared with S_OK; a pin
  // without types gives null.
  if (types->Next(1, &type, &fetched) != S_OK || fetched != 1) return nullptr;
  return OwnedMediaType(type);
}

bool IsSubtitleType(const AM_MEDIA_TYPE& type) {
  return type.majortype == MEDIATYPE_Subtitle || type.majortype == MEDIATYPE_Text;
}

// The search resumes where the text was cut, so a match formed across the cut is kept: removing
// "ab" from "aabb" leaves "ab". `what` must not be empty, because an empty match would never
// advance the loop.
std::u16string RemoveAll(std::u16string text, std::u16string_view what) {
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

// Copies at most 32 bytes and writes no terminator, so the caller must hand over a zeroed array; a
// name of 32 bytes or more fills it completely.
void CopyName(char (&target)[32], const std::string& name) {
  std::memcpy(target, name.data(), std::min(name.size(), sizeof target));
}

std::string Utf8(const char16_t* text) { return WideToUtf8(text); }

}  // namespace

// The video test comes first and also accepts an MPEG-2 video format block under another major
// type. The MPEG-2 audio subtype is exempt from it: under the audio major type it goes on to be
// Audio, under the video major type it ends as Other.
SourcePinKind ClassifyMediaType(const AM_MEDIA_TYPE& type) {
  if ((type.majortype == MEDIATYPE_Video || type.formattype == FORMAT_MPEG2Video) &&
      type.subtype != MEDIASUBTYPE_MPEG2_AUDIO)
    return SourcePinKind::Video;
  if (type.majortype == MEDIATYPE_Audio) return SourcePinKind::Audio;
  if (IsSubtitleType(type)) return SourcePinKind::Subtitle;
  return SourcePinKind::Other;
}

MediaStreamInfo DescribeAudioType(const AM_MEDIA_TYPE& type, const std::u16string& name) {
  MediaStreamInfo info;
  info.name = name;
  // The block must be long enough for a whole WAVEFORMATEX before it is copied; otherwise both
  // rates keep their defaults. Copying avoids relying on the alignment of the byte pointer.
  if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= sizeof(WAVEFORMATEX)) {
    WAVEFORMATEX wave;
    std::memcpy(&wave, type.pbFormat, sizeof wave);
    // Bytes per second times 8 / 1000 is the same as dividing by 125: 16000 gives 128 kbit/s. The
    // mask keeps the low 29 bits, the largest range whose bit count still fits in 32 bits.
    info.bitrateKbps = static_cast<int32_t>((wave.nAvgBytesPerSec & 0x1FFFFFFFu) / 125);
    info.sampleRate = static_cast<int32_t>(wave.nSamplesPerSec);
  }
  return info;
}

void StoreStreamLists(DSTranscodeConfig& task, std::vector<MediaStreamInfo> audio,
                      std::vector<SubtitleStreamInfo> subtitles) {
  for (size_t i = 0; i < audio.size(); ++i) {
    // The id counts from 0 while the shown number counts from 1: the second entry, "Audio -
    // English", gets id 1 and the name "2-English".
    audio[i].streamId = static_cast<int32_t>(i);
    audio[i].name = FormatW(u"%d-%ls", static_cast<int>(i + 1), RemoveAll(audio[i].name, u"Audio - ").c_str());
  }
  for (size_t i = 0; i < subtitles.size(); ++i) {
    subtitles[i].streamId = static_cast<int32_t>(i);
    subtitles[i].name =
        FormatW(u"%d-%ls", static_cast<int>(i + 1), RemoveAll(subtitles[i].name, u"Subtitle - ").c_str());
  }
  task.audioStreams = std::move(audio);
  task.subtitleStreams = std::move(subtitles);
}

std::u16string TemporaryOutputPath(const DSTranscodeConfig& task) { return TemporaryOutputPath(task.dstPath); }

BaseGraphBuilder::~BaseGraphBuilder() { ReleaseBase(); }

// Resetting an empty pointer or list does nothing, so a derived builder may call this early and
// the destructor may repeat it.
void BaseGraphBuilder::ReleaseBase() {
  muxOutPin.Reset();
  subtitlePins.clear();
  audioPins.clear();
  videoPins.clear();
  sourceFilter.Reset();
  muxFilter.Reset();
  mediaPosition.Reset();
  mediaSeeking.Reset();
  mediaControl.Reset();
  graph.Reset();
}

void BaseGraphBuilder::StopGraphForTeardown() {
  if (!mediaControl) return;
  OAFilterState state = State_Stopped;
  // The zero timeout means the query does not wait for a pending state change. If the state cannot
  // be read, the graph is treated as not stopped and the code below still runs.
  if (SUCCEEDED(mediaControl->GetState(0, &state)) && state == State_Stopped) return;
  // The answer of Abort is ignored, because teardown has to reach Stop either way.
  if (ComPtr<IORXMuxFilter> mux = muxFilter.As<IORXMuxFilter>()) mux->Abort();
  HRESULT hr = mediaControl->Stop();
  if (FAILED(hr)) Diag(DiagSeverity::Error, "graph teardown: IMediaControl::Stop answered %s", HResultText(hr).c_str());
}

// Drops the interfaces of an earlier graph first. After a failure, those already obtained stay set
// until ReleaseBase or the next call.
bool BaseGraphBuilder::CreateGraph() {
  graph.Reset();
  mediaControl.Reset();
  mediaSeeking.Reset();
  mediaPosition.Reset();
  HRESULT hr =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_PPV_ARGS(&graph));
  if (FAILED(hr)) {
    Diag(DiagSeverity::Error, "graph builder: CoCreateInstance(CLSID_FilterGraph) answered %s",
         HResultText(hr).c_str());
    return false;
  }
  if (FAILED(graph.As(&mediaControl)) || FAILED(graph.As(&mediaSeeking)) || FAILED(graph.As(&mediaPosition))) {
    Diag(DiagSeverity::Error, "graph builder: the graph lacks IMediaControl, IMediaSeeking or IMediaPosition");
    return false;
  }
  hr = graph->SetDefaultSyncSource();
  if (FAILED(hr)) {
    Diag(DiagSeverity::Error, "graph builder: SetDefaultSyncSource answered %s", HResultText(hr).c_str());
    return false;
  }
  return true;
}

ComPtr<IBaseFilter> BaseGraphBuilder::CreateAndAdd(const GraphFilter& filter) {
  ComPtr<IBaseFilter> created;
  HRESULT hr = CoCreateInstance(filter.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created));
  if (FAILED(hr)) {
    // A null entry means that no required file is tied to this class. Otherwise its first
    // character is skipped, both in the message and in missingComponent_, so that the bare file
    // name is shown.
    const char16_t* file = RequiredFileOf(filter.clsid);
    NoteFailure("CoCreateInstance of \"" + Utf8(filter.graphName) + "\" " + WideToUtf8(GuidToString(filter.clsid)) +
                (file ? " (from " + Utf8(file + 1) + ")" : std::string()) + " answered " + HResultText(hr));
    if (file) missingComponent_ = file + 1;
    Diag(DiagSeverity::Error, "graph builder: %s", failureCause_.c_str());
    return nullptr;
  }
  // On success the graph and the returned pointer each hold a reference; on failure the new filter
  // is released when `created` goes out of scope.
  if (!AddToGraph(created.Get(), filter.graphName)) return nullptr;
  return created;
}

bool BaseGraphBuilder::AddToGraph(IBaseFilter* filter, const char16_t* name) {
  HRESULT hr = graph->AddFilter(filter, name);
  if (FAILED(hr)) {
    NoteFailure("AddFilter \"" + Utf8(name) + "\" answered " + HResultText(hr));
    Diag(DiagSeverity::Error, "graph builder: %s", failureCause_.c_str());
    return false;
  }
  return true;
}

bool BaseGraphBuilder::ConnectPins(IPin* out, IPin* in, const char* what) {
  // Missing pins are reported here, so callers can pass the result of a pin search unchecked. When
  // both are null, the message names the output pin.
  if (!out || !in) {
    NoteFailure(std::string(what) + ": the " + (out ? "input" : "output") + " pin is missing");
    Diag(DiagSeverity::Error, "graph builder: %s", failureCause_.c_str());
    return false;
  }
  // ConnectDirect inserts no converter between the pins; with a null type the two pins must agree
  // on a format themselves.
  HRESULT hr = graph->ConnectDirect(out, in, nullptr);
  if (FAILED(hr)) {
    NoteFailure("ConnectDirect " + std::string(what) + " (pin \"" + WideToUtf8(PinName(out)) + "\" -> \"" +
                WideToUtf8(PinName(in)) + "\") answered " + HResultText(hr));
    Diag(DiagSeverity::Warning, "graph builder: %s", failureCause_.c_str());
    return false;
  }
  return true;
}

bool BaseGraphBuilder::LoadFile(IBaseFilter* filter, const std::u16string& path, const char16_t* name) {
  ComPtr<IFileSourceFilter> source;
  HRESULT hr = QueryInterfaceAs(filter, &source);
  if (SUCCEEDED(hr)) hr = source->Load(path.c_str(), nullptr);
  if (FAILED(hr)) {
    NoteFailure("\"" + Utf8(name) + "\" IFileSourceFilter::Load(" + WideToUtf8(path) + ") answered " + HResultText(hr));
    Diag(DiagSeverity::Error, "graph builder: %s", failureCause_.c_str());
    return false;
  }
  return true;
}

// The pin lists are emptied before the early return, so pins of a previous source do not linger.
// The description lists are appended to, not cleared: pass them empty if their indexes are to
// match audioPins and subtitlePins.
void BaseGraphBuilder::ClassifySourcePins(std::vector<MediaStreamInfo>* audio,
                                          std::vector<SubtitleStreamInfo>* subtitles) {
  videoPins.clear();
  audioPins.clear();
  subtitlePins.clear();
  ComPtr<IEnumPins> pins;
  if (!sourceFilter || FAILED(sourceFilter->EnumPins(pins.GetAddressOf())) || !pins) return;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK || fetched != 1) break;
    PIN_DIRECTION direction;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    OwnedMediaType type = FirstMediaType(pin.Get());
    // A pin that offers no type cannot be sorted and is left out of the lists.
    if (!type) continue;
    switch (ClassifyMediaType(*type)) {
      case SourcePinKind::Video:
        videoPins.push_back(pin);
        break;
      case SourcePinKind::Audio:
        if (audio) audio->push_back(DescribeAudioType(*type, PinName(pin.Get())));
        audioPins.push_back(pin);
        break;
      case SourcePinKind::Subtitle:
        // The id 0 is provisional; StoreStreamLists assigns the position later.
        if (subtitles) subtitles->push_back({0, PinName(pin.Get()), {}});
        subtitlePins.push_back(pin);
        break;
      case SourcePinKind::Other:
        break;
    }
  }
}

bool BaseGraphBuilder::DescribeSelectableStreams(std::vector<MediaStreamInfo>& audio,
                                                 std::vector<SubtitleStreamInfo>& subtitles) {
  ComPtr<IAMStreamSelect> select = sourceFilter.As<IAMStreamSelect>();
  DWORD count = 0;
  // The caller's lists are cleared only after the splitter has answered with a count, so a false
  // result leaves the descriptions taken from the pins intact. A count of 0 returns true with both
  // lists empty.
  if (!select || FAILED(select->Count(&count))) return false;
  audio.clear();
  subtitles.clear();
  for (DWORD i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* rawType = nullptr;
    WCHAR* rawName = nullptr;
    if (FAILED(select->Info(static_cast<LONG>(i), &rawType, nullptr, nullptr, nullptr, &rawName, nullptr, nullptr)))
      continue;
    OwnedMediaType type(rawType);
    std::u16string name = rawName ? std::u16string(rawName) : std::u16string();
    // The name was allocated by the splitter and has been copied above. Freeing it before the type
    // check covers the `continue` as well, and a null name is allowed.
    CoTaskMemFree(rawName);
    if (!type) continue;
    if (IsSubtitleType(*type))
      subtitles.push_back({0, name, {}});
    else if (ClassifyMediaType(*type) == SourcePinKind::Audio)
      audio.push_back(DescribeAudioType(*type, name));
  }
  return true;
}

// Returns false without a log line when the splitter offers no stream selection; a missing stream
// or a failed Enable is logged.
bool BaseGraphBuilder::SelectStream(int n, bool (*matches)(const AM_MEDIA_TYPE&), const char* what) {
  ComPtr<IAMStreamSelect> select = sourceFilter.As<IAMStreamSelect>();
  DWORD count = 0;
  if (!select || FAILED(select->Count(&count))) return false;
  int seen = 0;
  for (DWORD i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* rawType = nullptr;
    if (FAILED(select->Info(static_cast<LONG>(i), &rawType, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)))
      continue;
    OwnedMediaType type(rawType);
    if (!type || !matches(*type)) continue;
    // n counts matching streams, while Enable needs the splitter's own index i. With video, audio,
    // audio, subtitle and n = 1 for audio, index 1 raises seen to 1 and index 2 is enabled.
    if (seen++ != n) continue;
    HRESULT hr = select->Enable(static_cast<LONG>(i), AMSTREAMSELECTENABLE_ENABLE);
    if (FAILED(hr))
      Diag(DiagSeverity::Warning, "graph builder: IAMStreamSelect::Enable(%u) for %s stream %d answered %s", i, what, n,
           HResultText(hr).c_str());
    return SUCCEEDED(hr);
  }
  Diag(DiagSeverity::Warning, "graph builder: the splitter has no %s stream %d", what, n);
  return false;
}

bool BaseGraphBuilder::SelectAudioStream(int n) {
  return SelectStream(
      n, [](const AM_MEDIA_TYPE& t) { return t.majortype == MEDIATYPE_Audio; }, "audio");
}

bool BaseGraphBuilder::SelectSubtitleStream(int n) { return SelectStream(n, IsSubtitleType, "subtitle"); }

bool BaseGraphBuilder::AddFileWriter(DSTranscodeConfig& task) {
  ComPtr<IBaseFilter> writer;
  HRESULT hr = CoCreateInstance(graph_filters::kFileWriter.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
  ComPtr<IFileSinkFilter2> sink;
  // Each setup step runs only if the one before it succeeded, so hr holds the first failure and
  // one log line covers them all.
  if (SUCCEEDED(hr)) hr = QueryInterfaceAs(writer.Get(), &sink);
  // Overwrite mode replaces a file already at the temporary path instead of appending to it.
  if (SUCCEEDED(hr)) hr = sink->SetMode(AM_FILE_OVERWRITE);
  const std::u16string target = TemporaryOutputPath(task);
  if (SUCCEEDED(hr)) hr = sink->SetFileName(target.c_str(), nullptr);
  if (FAILED(hr)) {
    Diag(DiagSeverity::Error, "graph builder: \"File Writer\" setup for %s answered %s", WideToUtf8(target).c_str(),
         HResultText(hr).c_str());
    return false;
  }
  // The writer has to join the graph before its pin can be linked, since ConnectDirect works on
  // filters of the same graph.
  if (!AddToGraph(writer.Get(), graph_filters::kFileWriter.graphName)) return false;
  // The temporary pointer from FirstInputPin lives until the end of this statement, which keeps
  // the raw pin valid during the call.
  return ConnectPins(muxOutPin.Get(), FirstInputPin(writer.Get()).Get(), "mux -> File Writer");
}

bool BaseGraphBuilder::SendCodecNames(const std::string& video, const std::string& audio) {
  // The zero initialisation supplies the terminators that CopyName does not write.
  MuxCodecNames names{};
  CopyName(names.videoName, video);
  CopyName(names.audioName, audio);
  ComPtr<IORXMuxFilter> mux = muxFilter.As<IORXMuxFilter>();
  HRESULT hr = mux ? mux->SetCodecNames(&names) : E_NOINTERFACE;
  if (FAILED(hr)) {
    Diag(DiagSeverity::Error, "graph builder: \"orx muxter\" SetCodecNames answered %s", HResultText(hr).c_str());
    return false;
  }
  return true;
}
