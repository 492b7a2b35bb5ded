// CAvDecoderFilter: the libavcodec decoder behind every decoder class id (DecoderRoles.h).
// Video comes out as YV12 pictures (VIDEOINFOHEADER2, or VIDEOINFOHEADER when downstream
// wants that), audio as interleaved 16-bit PCM at the rate and channel count of the source.
//
// How a sample goes through. Receive (upstream streaming thread, under the transform
// base's receive lock) hands the packet to AvDecoder with its start time, then takes every
// frame the decoder has ready and delivers each in its own output sample. Pictures travel
// without a copy: the codec decodes into buffers of the output layout (PictureBufferPool)
// and the output sample carries a reference to the decoded frame's buffer
// (CPictureSampleAllocator, offered to downstream as read-only); a picture that does not
// lie in such a buffer (another size or format after a stream change) is converted into a
// pool buffer (PictureWriter: one copy, or one libswscale pass). When downstream refuses
// that allocator, pictures are written into its buffers as before. Audio is converted to
// 16-bit PCM (PcmWriter) and cut into output samples of the agreed buffer size. A packet the
// codec refuses (corrupt data) is reported and skipped; the stream goes on.
//
// The output layout: YV12 with the pitch a multiple of 128 bytes and a few rows more than
// the picture (PictureBufferPool::LayoutFor): biWidth the pitch, biHeight the rows,
// rcSource and rcTarget the picture.
//
// A video stream whose upstream pin announces a turn (IStreamRotation: a display matrix)
// comes out turned as it is shown, width and height swapped for a quarter turn, so that
// everything downstream works on the upright picture.
//
// Times come out of the decoder with the frames (best_effort_timestamp, see AvDecoder.h);
// a frame without one follows the previous frame. The first sample after a start or a flush
// is marked as a discontinuity.
//
// A new input type carried by a sample (a splitter switching to another stream) reopens the
// decoder for it; the output type stays as agreed, the pictures being scaled and the audio
// converted to it.
//
// End of stream drains the decoder (frame threads and reordering hold frames back) before
// it is passed on. A flush (a seek) passes BeginFlush downstream, which releases a Receive
// blocked there, then takes the receive lock and drops everything the decoder holds
// (avcodec_flush_buffers). The session is opened when streaming starts and closed when it
// stops, so every run starts clean.
//
// Locks: the transform base's filter lock, then its receive lock. The decoding state below
// is touched only under the receive lock (streaming calls, flush), or while stopped under
// the filter lock (connection).
#pragma once

#include <string>
#include <vector>

#include "components/decoder/AvDecoder.h"
#include "components/decoder/CodecInput.h"
#include "components/decoder/DecoderRoles.h"
#include "components/decoder/PcmWriter.h"
#include "components/decoder/PictureWriter.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/kernel/Diagnostics.h"

class CAvDecoderFilter final : public CTransformFilter {
 public:
  // A decoder in the role of `clsid` (one of DecoderRoles); null with *phr set when the
  // class id has no role or memory runs out.
  static CUnknown* CreateInstance(REFCLSID clsid, IUnknown* outer, HRESULT* phr);
  // Factory-template creation function for one class id.
  template <const CLSID* Id>
  static CUnknown* Create(IUnknown* outer, HRESULT* phr) {
    return CreateInstance(*Id, outer, phr);
  }

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

 protected:
  bool CreatePins() override;

 private:
  CAvDecoderFilter(const DecoderRole& role, IUnknown* outer);
  ~CAvDecoderFilter() override;

  // The decoder input of `type` when this role decodes it; `why` says why not.
  std::optional<CodecInput> Accept(const AM_MEDIA_TYPE& type, std::string* why) const;
  HRESULT OpenDecoder();
  // Delivers every frame the decoder has ready.
  HRESULT DeliverReadyFrames();
  HRESULT DeliverPicture(const AVFrame& frame);
  // Puts `frame` into `sample`: its own buffer attached, or converted into a pool buffer
  // (picture samples), or written into the sample's memory (any other allocator).
  bool FillPictureSample(const AVFrame& frame, IMediaSample* sample);
  HRESULT DeliverAudio(const AVFrame& frame);
  // Cuts pcm_ into output samples starting at `start` (100 ns).
  HRESULT DeliverPcm(REFERENCE_TIME start);
  HRESULT DeliverDrained();
  // One line on the diagnostics channel naming this filter, `pin` and what failed.
  void Report(DiagSeverity severity, const char* pin, const std::string& what) const;
  std::string FilterName() const;

  ModuleObjectToken alive_;  // keeps the plugin file loaded while the filter exists
  const DecoderRole& role_;

  // Set while stopped (connection), read by streaming.
  CodecInput input_;
  LONG rotation_ = 0;        // clockwise turn of the pictures as shown (IStreamRotation upstream)
  PictureGeometry picture_;  // the agreed output picture (video), turned as shown
  int pcmChannels_ = 0;      // the agreed output audio
  int pcmRate_ = 0;

  // Streaming state, under m_csReceive.
  PictureBufferPool pictures_;  // declared before decoder_: outlives its sessions
  AvDecoder decoder_;
  AVFrame* frame_ = nullptr;  // owned
  PictureWriter pictureWriter_;
  PcmWriter pcmWriter_;
  std::vector<uint8_t> pcm_;     // converted audio waiting to be delivered
  REFERENCE_TIME nextTime_ = 0;  // where the next frame without a time starts
  bool haveNextTime_ = false;
  bool discontinuity_ = true;  // the next output sample follows a start or flush
  int badPackets_ = 0;         // packets the codec refused in this run
};
