// A test source filter that reads a media file with libavformat and pushes its compressed
// packets, one output pin per chosen stream, with media types in the DirectShow
// conventions the splitters follow (see components/decoder/CodecInput.h): H.264 from an
// avcC as 'AVC1' with MPEG2VIDEOINFO (parameter sets with 16-bit lengths, NAL length size
// in dwFlags), MPEG-1/2 video with the sequence header in MPEG1/2VIDEOINFO, other video as
// its FOURCC with VIDEOINFOHEADER and the setup bytes after it, audio as its WAVE format
// tag or FOURCC with WAVEFORMATEX and the setup bytes after it, Vorbis under its GUID.
//
// Each pin opens the file on its own and reads only its stream, so pins never wait for
// each other. Times are the packets' presentation times (decoding times where there are
// none) in 100 ns units; key frames are sync points. IMediaSeeking on the filter seeks
// every pin (flush, seek, restart). `corruptEvery` > 0 overwrites bytes in every n-th
// packet with noise, for the bad-input tests.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/SourceFilter.h"

struct AVFormatContext;
struct AVPacket;

namespace dectest {

class AvPacketSource;

class AvPacketStream final : public CSourceStream {
 public:
  AvPacketStream(AvPacketSource* filter, const std::string& file, int streamIndex, const CMediaType& type,
                 int corruptEvery, HRESULT* phr);
  ~AvPacketStream() override;

  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;

  // Seeks this pin to `time` (100 ns): flush, seek, restart.
  HRESULT SeekTo(int64_t time);

 private:
  std::mutex lock_;  // guards the reader against a seek while FillBuffer runs
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_;
  CMediaType type_;
  int corruptEvery_;
  int packets_ = 0;
  int64_t segmentStart_ = 0;
};

class AvPacketSource final : public CSource, public IMediaSeeking {
 public:
  // Pins for the first video stream and the first audio stream (either may be absent) of
  // `file`, or for the streams given.
  AvPacketSource(const std::string& file, std::vector<int> streams = {}, int corruptEvery = 0);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  bool Opened() const { return opened_; }
  // The pin of the video or audio stream (null when there is none).
  IPin* VideoPin() const { return video_; }
  IPin* AudioPin() const { return audio_; }

  // IMediaSeeking: absolute positions only; durations are not reported.
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* f) override;
  HRESULT QueryPreferredFormat(GUID* f) override;
  HRESULT GetTimeFormat(GUID* f) override;
  HRESULT IsUsingTimeFormat(const GUID* f) override;
  HRESULT SetTimeFormat(const GUID* f) override;
  HRESULT GetDuration(LONGLONG* d) override;
  HRESULT GetStopPosition(LONGLONG* s) override;
  HRESULT GetCurrentPosition(LONGLONG* c) override;
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override;
  HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* c, LONGLONG* s) override;
  HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override;
  HRESULT SetRate(double) override;
  HRESULT GetRate(double* r) override;
  HRESULT GetPreroll(LONGLONG* p) override;

 private:
  bool opened_ = false;
  int64_t duration_ = 0;
  AvPacketStream* video_ = nullptr;  // owned by the filter (CSource)
  AvPacketStream* audio_ = nullptr;
};

// The media type of stream `index` of an opened file, in the conventions above.
CMediaType MediaTypeOfStream(AVFormatContext* format, int index);

}  // namespace dectest
