// CVideoEncoderFilter: what the H.264 and VP8 encoder filters share. Three pins: the YV12
// input "XForm In", the encoded output (named by the encoder) and the preview output
// (CPreviewPin, named by the encoder).
//
// How a run goes. Pause from Stopped opens the encoder (OpenEncoder) with the settings of
// that moment, so every run starts a new stream: a graph stopped and run again for a
// second pass re-reads its settings. The open runs on a thread of its own, begun by
// StartStreaming, and the first picture (or end of stream, or Stop) waits for it: opening
// libx264 for 720p takes about a tenth of a second (its tables, frames and threads, most of
// it the first touch of fresh memory), and the graph pauses downstream filters first, so
// done in Pause it held up the decoder and the source behind it; now they start while the
// encoder opens. An encoder that cannot open fails the run at that first wait, with one
// diagnostics line from OpenEncoder and an EC_ERRORABORT. Each input sample is handed to
// EncodePicture with its planes pointing into the sample (no copy here; the library copies
// what it keeps) and a presentation time that strictly increases; the encoder calls
// DeliverPacket for every packet it has ready. Then the preview pin gets a copy if it has
// a free buffer. At end of stream DrainEncoder delivers the delayed packets and
// CloseEncoder finishes the stream (a two-pass statistics file is complete from then on),
// before end of stream goes to both outputs. A flush discards the encoder's delayed
// pictures: the next sample opens it afresh.
//
// Seeking and position queries made on the filter go to the pin upstream of its input.
//
// Threads and locks: the base class's filter lock (state, connection) and receive lock
// (held by Receive and EndOfStream on the streaming thread, and by Pause and Stop around
// StartStreaming/StopStreaming). Every hook runs under the receive lock, so the encoder
// state needs no lock of its own, except OpenEncoder on `opener_`: until that thread is
// joined (AwaitOpen, under the receive lock) it alone touches the encoder, and nothing
// else reads `openResult_`. `reopen_` crosses from EndFlush (filter lock only).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "components/videoenc/CPreviewPin.h"
#include "components/videoenc/Yv12Layout.h"
#include "platform/dshow/PosPassThru.h"
#include "platform/dshow/TransformFilter.h"

class CVideoEncoderFilter : public CTransformFilter, public CPosPassThru {
 public:
  // Adds IMediaSeeking (passed upstream).
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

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
  HRESULT EndFlush() override;

 protected:
  struct Identity {
    const char* label;      // for diagnostics when the filter is in no graph
    LPCWSTR outputPinName;  // the encoded output
    LPCWSTR previewPinName;
    GUID subtype;  // of the encoded output, FORMAT_VideoInfo
    DWORD fourcc;  // biCompression of the encoded output
  };
  CVideoEncoderFilter(LPCWSTR objectName, IUnknown* outer, REFCLSID clsid, const Identity& identity);
  ~CVideoEncoderFilter() override;

  // Hooks, called under the receive lock but OpenEncoder, which may run on a thread of
  // its own while the receive lock is free (see above).
  // Opens the encoder for pictures of `layout` at `frameDuration` (100 ns, > 0). A failure
  // is reported by the hook (Report) and fails the run.
  virtual HRESULT OpenEncoder(const Yv12Layout& layout, REFERENCE_TIME frameDuration) = 0;
  // Encodes one picture; `pts` in 100 ns, strictly increasing within a stream.
  virtual HRESULT EncodePicture(const Yv12Planes& planes, REFERENCE_TIME pts) = 0;
  // Delivers every picture the encoder still holds.
  virtual HRESULT DrainEncoder() = 0;
  // Ends the stream (after DrainEncoder, or discarding what is held); safe when not open.
  virtual void CloseEncoder() = 0;
  // The bit rate the output type declares (bit/s; 0 when unknown).
  virtual DWORD DeclaredBitrate() = 0;

  // Delivers one encoded packet on the encoded output. Fails only when the packet cannot
  // fit a buffer; a downstream refusal (a stopping or flushing graph) is passed upstream by
  // Receive, not to the hook, which may go on encoding.
  HRESULT DeliverPacket(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync);
  // One error line on the diagnostics channel: "<filter>: pin "<pin>": <call>: <text>".
  void Report(const char* pin, const char* call, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // A setting out of range, clamped: one warning line "<filter>: <call>: <text>".
  void ReportClamp(const char* call, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The graph name, or the label while the filter is in no graph.
  std::string FilterName() const;
  // The name of the encoded output pin and of the input pin, in UTF-8 (for Report).
  std::string OutputPinName() const;
  static constexpr const char* kInputPinName = "XForm In";

  REFERENCE_TIME FrameDuration() const;

 private:
  bool CreatePins() override;
  HRESULT OpenForStream();
  HRESULT Opened(HRESULT opening);
  void OpenInBackground();
  HRESULT AwaitOpen();
  void CloseForStream();
  REFERENCE_TIME NextPts(IMediaSample* sample);
  HRESULT AdoptSampleType(IMediaSample* sample);

  // Pictures without a frame rate in their format are taken at 25 per second.
  static constexpr REFERENCE_TIME kDefaultFrameDuration = 400000;
  // Encoded output buffers: a packet may be as large as twice the raw picture (the
  // libraries' worst case at high quality stays far below); four let the mux take packets
  // while the encoder produces the next.
  static constexpr LONG kOutputBuffers = 4;

  Identity identity_;
  CPreviewPin* preview_ = nullptr;  // owned
  Yv12Layout layout_;               // of the connected input; set while stopped
  bool open_ = false;               // the encoder holds an open stream
  bool opening_ = false;            // StartStreaming began an open AwaitOpen has not taken
  std::thread opener_;              // running OpenEncoder for that open
  HRESULT openResult_ = S_OK;       // its answer; read after the join
  std::atomic<bool> reopen_{false};
  bool havePts_ = false;
  REFERENCE_TIME lastPts_ = 0;
  bool reportedShortSample_ = false;
  HRESULT downstream_ = S_OK;  // the last delivery's failure within one Receive
};
