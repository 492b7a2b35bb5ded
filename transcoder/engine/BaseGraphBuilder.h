// BaseGraphBuilder: what the re-encoding and the remuxing graph builders share — the filter
// graph manager with its control and seeking interfaces, the source splitter and its output
// pins sorted into video, audio and subtitle lists, the mux filter, its output pin and the
// file writer that writes the temporary output file.
//
// Ownership. The builder owns one reference to every interface it holds (ComPtr) and the
// pin lists hold one reference per pin; only the builders change them. Others (the
// transcoder, the live controls, the tests) read them through the accessors, which lend the
// builder's own pointers: valid while the builder lives, null before a build. The members are
// released in the fixed order of ReleaseBase: the mux output pin, the subtitle, audio and
// video pin lists, the source filter, the mux filter, the seeking, position and control
// interfaces and last the graph. A derived builder stops its graph and releases its own
// members first.
//
// Every failure found while building is written to the diagnostics channel, naming the
// filter (by graph name), the pin and the call.
#pragma once

#include "transcoder/engine/GraphFilters.h"
#include "transcoder/tasks/TaskRecord.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"

#include <string>
#include <vector>

class BaseGraphBuilder {
 public:
  BaseGraphBuilder() = default;
  virtual ~BaseGraphBuilder();
  BaseGraphBuilder(const BaseGraphBuilder&) = delete;
  BaseGraphBuilder& operator=(const BaseGraphBuilder&) = delete;

  // Switches the source to its n-th audio / subtitle stream (counting those streams from 0)
  // through the splitter's IAMStreamSelect; true when such a stream was enabled.
  bool SelectAudioStream(int n);
  bool SelectSubtitleStream(int n);

  // Stops the graph when it is not stopped: the mux is aborted first, so that it finishes
  // its file while its output pin is still active. Used by the destructors.
  void StopGraphForTeardown();

  // The built graph, lent (see Ownership above).
  const ComPtr<IGraphBuilder>& Graph() const { return graph; }
  const ComPtr<IMediaControl>& MediaControl() const { return mediaControl; }
  const ComPtr<IMediaSeeking>& MediaSeeking() const { return mediaSeeking; }
  const ComPtr<IBaseFilter>& MuxFilter() const { return muxFilter; }
  const std::vector<ComPtr<IPin>>& VideoPins() const { return videoPins; }
  const std::vector<ComPtr<IPin>>& AudioPins() const { return audioPins; }

  // Why the build failed, for the diagnostics: the last step that failed (the call, the
  // filter with its CLSID, the answer); empty when no step failed.
  const std::string& FailureCause() const { return failureCause_; }
  // The required component file ("ORXMuxFilter.ax") whose class could not be created last,
  // empty when none: the reason a task shows instead of "未知错误".
  const std::u16string& MissingComponent() const { return missingComponent_; }

 protected:
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> mediaControl;
  ComPtr<IMediaSeeking> mediaSeeking;
  ComPtr<IMediaPosition> mediaPosition;  // queried, not otherwise used
  ComPtr<IBaseFilter> muxFilter;
  ComPtr<IBaseFilter> sourceFilter;
  std::vector<ComPtr<IPin>> videoPins;
  std::vector<ComPtr<IPin>> audioPins;
  std::vector<ComPtr<IPin>> subtitlePins;
  ComPtr<IPin> muxOutPin;

  // A new graph manager with its interfaces and the default clock; false on any failure.
  bool CreateGraph();
  // CoCreateInstance of the filter's CLSID and AddFilter under its graph name.
  ComPtr<IBaseFilter> CreateAndAdd(const GraphFilter& filter);
  // Adds an already created filter under name; false on failure.
  bool AddToGraph(IBaseFilter* filter, const char16_t* name);
  // ConnectDirect(out, in) without a media type; `what` names the link for the log.
  bool ConnectPins(IPin* out, IPin* in, const char* what);
  // Load(path) through the filter's IFileSourceFilter.
  bool LoadFile(IBaseFilter* filter, const std::u16string& path, const char16_t* name);
  // Sorts the output pins of sourceFilter into the three lists and describes the audio and
  // subtitle pins (either list may be null when the descriptions are not wanted).
  void ClassifySourcePins(std::vector<MediaStreamInfo>* audio, std::vector<SubtitleStreamInfo>* subtitles);
  // Replaces the descriptions by the streams the splitter's IAMStreamSelect lists, when it
  // answers; false otherwise.
  bool DescribeSelectableStreams(std::vector<MediaStreamInfo>& audio, std::vector<SubtitleStreamInfo>& subtitles);
  // The file writer on the mux output, writing task.dstPath + ".!rx".
  bool AddFileWriter(DSTranscodeConfig& task);
  // Fills and hands the mux its codec names through IORXMuxFilter::SetCodecNames.
  bool SendCodecNames(const std::string& video, const std::string& audio);

  void ReleaseBase();

 private:
  // Records why a step failed (see FailureCause).
  void NoteFailure(std::string cause) { failureCause_ = std::move(cause); }

  std::string failureCause_;
  std::u16string missingComponent_;

  // Enables the n-th stream among those whose major type passes `matches`.
  bool SelectStream(int n, bool (*matches)(const AM_MEDIA_TYPE&), const char* what);
};

// Source pin classification of the first media type a pin offers.
enum class SourcePinKind { Video, Audio, Subtitle, Other };
SourcePinKind ClassifyMediaType(const AM_MEDIA_TYPE& type);

// The audio stream description of a type: bit rate and sample rate from a WAVEFORMATEX
// format block when the format type says so and the block is large enough, else 0.
MediaStreamInfo DescribeAudioType(const AM_MEDIA_TYPE& type, const std::u16string& name);

// Replaces the task's stream lists, renaming each entry "%d-%s" with its 1-based position
// and the old name without every "Audio - " / "Subtitle - ".
void StoreStreamLists(DSTranscodeConfig& task, std::vector<MediaStreamInfo> audio,
                      std::vector<SubtitleStreamInfo> subtitles);

// The temporary output file of a task: that of its dstPath (OutputClaim.h).
std::u16string TemporaryOutputPath(const DSTranscodeConfig& task);
