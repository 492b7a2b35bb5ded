// CSplitterFilter: the libavformat splitter behind the seven splitter classes.
//
// Opening. A source-splitter (AVI, Matroska, ASF reader) opens its file in
// IFileSourceFilter::Load; the others open the container when their input pin connects to
// the File Reader (reading through its IAsyncReader). Opening creates one output pin per
// stream that has a media type (video, audio, subtitle); the MPEG splitter instead has one
// pin per video stream and a single audio pin and a single subtitle pin that switch
// between the program's streams (IAMStreamSelect). A failed open writes one diagnostic line
// naming the filter, the file and why.
//
// Streaming. Pause from Stopped starts a reading thread and, through DeliveryQueues, one
// delivery thread per connected output pin; the reading thread demuxes packets, turns each
// into a PacketSample (times in 100 ns relative to the container's start and the current
// segment, sync-point flag from the packet, discontinuity on the first sample of a run,
// seek or stream switch) and queues it on its pin's lane. At the end of the file every lane
// gets end of stream; a read error ends them too and is raised as EC_ERRORABORT. Stop ends
// the reading thread, then the lanes (each after the call downstream it is in: the graph
// stops downstream filters first, which releases them).
//
// Seeking. IMediaSeeking (on the filter, which the graph manager asks, and forwarded from
// the output pins) keeps the positions (CSourceSeeking). A new start position while
// streaming flushes: the queues drop what they hold and answer the reader at once, each
// connected pin passes BeginFlush downstream, the reading thread ends, the queues wait for
// the last delivery and EndFlush goes downstream; then the container is repositioned (a
// start of 0 reopens it, see Demuxer::Seek), every lane gets a new segment and a reading
// thread starts again. While stopped, the position is kept for the next start.
//
// Delivered so far. A subtitle output pin answers IStreamDelivery: the renderer drawing its
// subtitles waits, before drawing a picture, until the pin's lane has delivered every
// subtitle due by the picture's time (DeliveryQueues::WaitDelivered). That call comes on the
// video branch's delivery thread, which a seek or Stop may be waiting for while holding the
// filter lock, so it takes only `queuesLock_` to reach the queues.
//
// Locks, in order: the filter lock `lock_` (state changes, connection, Load, seeking,
// stream selection) → `seekLock_` (the positions, CSourceSeeking) → `queuesLock_` (the
// `queues_` pointer, for threads other than the filter's own) → DeliveryQueues' lock.
// The reading and delivery threads never take the filter lock, so Stop and a seek may wait
// for them while holding it; the reading thread takes `seekLock_` only briefly to read the
// stop position.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/splitter/DeliveryQueues.h"
#include "components/splitter/Demuxer.h"
#include "components/splitter/SplitterInputPin.h"
#include "components/splitter/SplitterOutputPin.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/SourceSeeking.h"
#include "platform/dshow/StreamSelect.h"

struct AVPacket;
class PacketSampleRecycler;

// What distinguishes the seven classes.
struct SplitterKind {
  const CLSID* clsid;
  const char16_t* name;  // the filter's object name, also used in messages
  bool sourceSplitter;   // loads its file itself (IFileSourceFilter), no input pin
  bool streamSelect;     // IAMStreamSelect; single audio and subtitle pins
};

class CSplitterFilter final : public CBaseFilter, public IFileSourceFilter, public IAMStreamSelect {
 public:
  // The factory templates' creation functions: null with *phr = E_OUTOFMEMORY when the
  // filter cannot be allocated.
  static CUnknown* Create(const SplitterKind& kind, IUnknown* outer, HRESULT* phr);
  ~CSplitterFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // IFileSourceFilter (source-splitters only)
  HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // IAMStreamSelect (MPEG splitter only): every stream that has a pin, in container order;
  // groups 0 video, 1 audio, 2 subtitles; audio and subtitle streams are exclusive.
  HRESULT Count(DWORD* pcStreams) override;
  HRESULT Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, WCHAR** ppszName,
               IUnknown** ppObject, IUnknown** ppUnk) override;
  HRESULT Enable(LONG lIndex, DWORD dwFlags) override;

  // The input pin's connection: open from the reader / close.
  HRESULT OpenFromReader(IPin* readerPin);
  void CloseSource();

  // IStreamDelivery of the output pins: waits until lane `lane` of this run has delivered
  // what starts by `time` (S_OK; also when not streaming) or `milliseconds` ran out (S_FALSE).
  HRESULT WaitDelivered(int lane, REFERENCE_TIME time, DWORD milliseconds);

  // The seeking interface the output pins forward to (not counted).
  IMediaSeeking* Seeking() { return &seeking_; }

 private:
  // CSourceSeeking whose start changes reposition the filter.
  class Positions final : public CSourceSeeking {
   public:
    Positions(CSplitterFilter* filter, IUnknown* outer, HRESULT* phr);
    void SetDuration(REFERENCE_TIME duration);
    REFERENCE_TIME Start();
    REFERENCE_TIME StopPosition();
    double Rate();

   protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

   private:
    CSplitterFilter* filter_;
  };

  CSplitterFilter(const SplitterKind& kind, IUnknown* outer, HRESULT* phr);

  HRESULT OpenSource(std::shared_ptr<ByteSource> source);
  void CreateOutputPins();
  HRESULT StartStreaming();
  void StopStreaming();
  HRESULT Reposition();
  void ReadLoop();
  // The pin that delivers packets of container stream `stream` now, or null.
  CSplitterOutputPin* PinFor(int stream);
  // A sample for `packet` (taken over) on `pin`; null when out of memory.
  ComPtr<IMediaSample> MakeSample(PacketSampleRecycler& recycler, AVPacket* packet, CSplitterOutputPin& pin,
                                  REFERENCE_TIME segmentStart);
  std::string Who() const;

  ModuleObjectToken alive_;  // keeps the plugin loaded while the filter exists
  const SplitterKind& kind_;
  CCritSec lock_;      // the filter lock
  CCritSec seekLock_;  // the positions
  Positions seeking_;
  std::unique_ptr<CSplitterInputPin> input_;
  std::vector<std::unique_ptr<CSplitterOutputPin>> outputs_;
  // Pins of an earlier connection: somebody may still hold a reference (pins share the
  // filter's count), so they live as long as the filter.
  std::vector<std::unique_ptr<CSplitterOutputPin>> retired_;
  std::u16string fileName_;
  std::shared_ptr<Demuxer> demuxer_;
  // Written under `lock_` and `queuesLock_`; the reading thread uses it while it runs;
  // WaitDelivered holds a reference so that a Stop may drop it meanwhile.
  std::shared_ptr<DeliveryQueues> queues_;
  std::mutex queuesLock_;
  std::thread reader_;
  std::atomic<bool> stopReading_{false};
};
