// CWmaDecoderDmo: the WMA decoder as a media object (IMediaObject), for the platform's DMO
// wrapper: Windows Media Audio 1, 2, 9 Professional and Lossless (format tags 0x0160 to
// 0x0163) in, interleaved 16-bit PCM at the source rate and channel count out.
//
// One input, one output stream. ProcessInput hands the packet to libavcodec (AvDecoder, a
// copy is made, so the input buffer is not kept) and converts every frame it gives into
// PCM waiting for output; while PCM waits, further input is refused with
// DMO_E_NOTACCEPTING, as the wrapper expects. ProcessOutput fills the buffer it is given
// and says DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE while more waits. Each output carries the time
// of its first sample: the decoded frame's time, then counted on by samples. Discontinuity
// drains the decoder (the held frames come out through ProcessOutput); Flush drops
// everything held.
//
// Lock: `lock_` guards every member; the wrapper already serialises processing calls, and
// type calls may come from the application thread.
//
// Lifetime: built directly on CUnknown, whose inline constructor counts the object in the
// module that creates it (this plugin), so no ModuleObjectToken is needed.
#pragma once

#include <optional>
#include <vector>

#include "components/decoder/AvDecoder.h"
#include "components/decoder/CodecInput.h"
#include "components/decoder/PcmWriter.h"
#include "platform/dshow/ComBase.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/MediaType.h"

class CWmaDecoderDmo final : public CUnknown, public IMediaObject {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMediaObject
  HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) override;
  HRESULT GetInputStreamInfo(DWORD dwInputStreamIndex, DWORD* pdwFlags) override;
  HRESULT GetOutputStreamInfo(DWORD dwOutputStreamIndex, DWORD* pdwFlags) override;
  HRESULT GetInputType(DWORD dwInputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) override;
  HRESULT GetOutputType(DWORD dwOutputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) override;
  HRESULT SetInputType(DWORD dwInputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) override;
  HRESULT SetOutputType(DWORD dwOutputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) override;
  HRESULT GetInputCurrentType(DWORD dwInputStreamIndex, DMO_MEDIA_TYPE* pmt) override;
  HRESULT GetOutputCurrentType(DWORD dwOutputStreamIndex, DMO_MEDIA_TYPE* pmt) override;
  HRESULT GetInputSizeInfo(DWORD dwInputStreamIndex, DWORD* pcbSize, DWORD* pcbMaxLookahead,
                           DWORD* pcbAlignment) override;
  HRESULT GetOutputSizeInfo(DWORD dwOutputStreamIndex, DWORD* pcbSize, DWORD* pcbAlignment) override;
  HRESULT GetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME* prtMaxLatency) override;
  HRESULT SetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME rtMaxLatency) override;
  HRESULT Flush() override;
  HRESULT Discontinuity(DWORD dwInputStreamIndex) override;
  HRESULT AllocateStreamingResources() override;
  HRESULT FreeStreamingResources() override;
  HRESULT GetInputStatus(DWORD dwInputStreamIndex, DWORD* dwFlags) override;
  HRESULT ProcessInput(DWORD dwInputStreamIndex, IMediaBuffer* pBuffer, DWORD dwFlags, REFERENCE_TIME rtTimestamp,
                       REFERENCE_TIME rtTimelength) override;
  HRESULT ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                        DWORD* pdwStatus) override;
  HRESULT Lock(LONG bLock) override;

 private:
  explicit CWmaDecoderDmo(IUnknown* outer);
  ~CWmaDecoderDmo() override;

  // The decoder input of `type` when it is WMA this object decodes.
  static std::optional<CodecInput> WmaInput(const AM_MEDIA_TYPE& type);
  HRESULT OpenDecoder();
  // Converts every frame the decoder has ready into pcm_.
  void CollectFrames();
  size_t PendingBytes() const { return pcm_.size() - pcmOffset_; }
  void DropPending();

  CCritSec lock_;
  CMediaType inputType_;   // invalid while not set
  CMediaType outputType_;  // invalid while not set
  CodecInput input_;
  AvDecoder decoder_;
  AVFrame* frame_ = nullptr;  // owned
  PcmWriter pcmWriter_;
  std::vector<uint8_t> pcm_;    // decoded PCM waiting for ProcessOutput
  size_t pcmOffset_ = 0;        // bytes of pcm_ already given out
  REFERENCE_TIME pcmTime_ = 0;  // time of the byte at pcmOffset_
  bool pcmTimed_ = false;
};
