// CORXMuxFilter: the mux engine (CMux) as a DirectShow filter.
//
// Two input pins ("1", "2") take compressed samples; each pin's index is also its engine
// stream index. The output pin ("ORX Stream") delivers the bytes of the ORX file as samples
// whose start and stop times are byte offsets, for a file writer downstream.
//
// How a run goes. Pause from Stopped describes every connected input's media type as a
// stream description (with the codec names of IORXMuxFilter), asks the upstream encoders
// for the header-flags value, and starts the engine's writer thread, which at once writes
// the file head through OnMuxWrite. Upstream streaming threads call Receive/EndOfStream on
// the input pins; the engine queues the samples (a copy, or for a free-standing sample such
// as a demuxed packet a reference it releases once written), interleaves them and writes
// packets, again through OnMuxWrite, on its writer thread. When every input has ended the writer finishes
// the file (index, rewritten head) and OnMuxEnd passes end of stream downstream.
//
// Stop makes the pins inactive first: the output allocator is decommitted, so the final
// rewrite of an unfinished file can no longer reach the writer. That is why the program
// calls Abort before stopping a graph early: Abort stops the engine (which finishes the
// file) while the output pin is still active, and the next Stop leaves the engine alone.
//
// Locks, in the order they are taken:
//   filter lock (filterLock_)  state changes and the input pins' flush calls; shared with
//                              the base filter and all pins.
//   pin-list lock (pinsLock_)  the input-pin list; inside the filter lock during Pause and
//                              Stop, alone in CheckInputType.
//   names lock (namesLock_)    the codec-name block; innermost.
// Receive takes none of them: a producer may block inside the engine until a packet is
// free, and Stop, Abort and the flush calls release it through the engine.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "mux/CMux.h"
#include "mux/filter/IORXMuxFilter.h"
#include "mux/filter/PauseGate.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/SampleInterfaces.h"

class CORXMuxIPin;
class CORXMuxOPin;

class CORXMuxFilter : public CBaseFilter, public IORXMuxFilter, public CMuxNotify {
 public:
  // The factory template's creation function. Null (and *phr = E_FAIL) when the filter,
  // its pins or its engine cannot be made; *phr = S_OK otherwise.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  ~CORXMuxFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  // Registration goes through the DLL, so IAMovieSetup answers S_FALSE.
  const AMOVIESETUP_FILTER* GetSetupData() override { return nullptr; }
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Stop() override;

  // What the pins call.
  virtual HRESULT CheckInputType(int pin, const CMediaType* type);
  virtual HRESULT CheckOutputType(const CMediaType* type);
  virtual HRESULT DecideOutputBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);
  virtual HRESULT GetOutputType(int position, CMediaType* type);
  virtual HRESULT ReceiveSample(int pin, IMediaSample* sample);
  virtual HRESULT InputEndOfStream(int pin);
  virtual HRESULT InputBeginFlush(int pin);
  virtual HRESULT InputEndFlush(int pin);
  virtual HRESULT InputNewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // IORXMuxFilter
  HRESULT GetCodecNames(MuxCodecNames* names) override;
  HRESULT SetCodecNames(const MuxCodecNames* names) override;
  HRESULT SetStreamTimeOffset(uint32_t index, int64_t offset) override;
  HRESULT Abort() override;

  // CMuxNotify, on the engine's writer thread.
  int32_t OnMuxEnd() override;
  int32_t OnMuxWrite(uint64_t offset, int32_t length, const uint8_t* data) override;
  void OnMuxIdle() override { DeliverPending(); }

 private:
  static constexpr int kInputCount = 2;

  CORXMuxFilter(IUnknown* outer, HRESULT* phr);
  bool Construct();
  MuxStreamDesc Describe(const AM_MEDIA_TYPE& type);
  static int32_t UpstreamHeaderFlags(CORXMuxIPin* pin);
  int32_t PrepareStreams();
  // Delivers the gathered output sample, if any.
  void DeliverPending();

  ModuleObjectToken alive_;  // keeps ORXMuxFilter.ax loaded while the filter exists
  CCritSec filterLock_;      // the filter lock
  CCritSec pinsLock_;        // guards inputs_
  CCritSec namesLock_;       // guards names_
  std::vector<std::unique_ptr<CORXMuxIPin>> inputs_;
  std::unique_ptr<CORXMuxOPin> output_;
  std::unique_ptr<CMux> mux_;
  // Read on the streaming threads, written on the application thread.
  std::atomic<int64_t> timeOffsets_[kInputCount] = {0, 0};
  std::atomic<bool> aborted_{false};
  PauseGate gate_;  // closed while paused: a remux graph stands still
  MuxCodecNames names_{};

  // The engine writes a packet as two pieces (head, payload). Pieces that continue each
  // other are gathered into one output sample until it is full or a write goes elsewhere
  // (the rewritten head) or the engine waits for packets, so while the writer is busy the
  // file writer makes one write call per megabyte instead of two per packet. Touched only
  // on the engine's writer thread; OnMuxIdle and OnMuxEnd deliver what is gathered.
  // A remux idles between the splitter's batches, so its writes are a few hundred kilobytes
  // (the 673 MB benchmark: 2300 to 3300 writes). Gathering whole megabytes instead cost more
  // system time, not less (1.0 s against 0.75 s a run), most likely because the kernel's
  // copy into the page cache then reads a buffer that has left the processor's cache.
  struct PendingOutput {
    ComPtr<IMediaSample> sample;
    BYTE* buffer = nullptr;
    LONG size = 0;
    LONG used = 0;
    uint64_t offset = 0;  // file offset of buffer[0]
  };
  PendingOutput pending_;
};
