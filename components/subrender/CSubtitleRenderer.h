// CSubtitleRenderer: the built-in subtitle renderer. A video transform (YV12 in, the same
// type out) with one subtitle input pin per source subtitle stream; it copies each picture
// and draws the chosen stream's subtitles due at the picture's time into the copy
// (SubtitleRendererInterface.h for the pins and the control interface).
//
// Pins: 0 the video input "XForm In", 1 the output "XForm Out", then the subtitle inputs
// "Input1", "Input2", ... in stream order; there is always one free subtitle input, up to
// kMaxSubtitlePins. Subtitle pins live as long as the filter (slots never move, so pins can
// be enumerated while another pin connects).
//
// Waiting for the subtitles. The subtitles come on their own pin, from the splitter's
// subtitle lane thread, which nothing orders before the video lane's delivery of the
// picture at the same time; a picture drawn first would lack its subtitle. So before
// drawing the picture at t, the video thread waits until the pin connected to the chosen
// subtitle input says that every subtitle starting by t has been delivered
// (IStreamDelivery; a pin without it is not waited for). The wait is bounded, kWaitLimit:
// a lane thread that can run delivers within milliseconds (tens on a loaded machine), so
// 2 s means something is stuck, and a stuck wait must not stall the run. It is taken in
// slices of kWaitSlice so that a flush or Stop (which waits for the video thread) is not
// held up by more than that. When the limit runs out, a warning names the stream and the
// time, and the stream counts as late: pictures are drawn with what has arrived, without
// waiting, until a picture finds its subtitles delivered; then waiting resumes. So a stream
// that never catches up costs one kWaitLimit per run, not one per picture.
//
// Threads and locks: the filter lock m_csFilter (shared with all pins) guards state
// changes, connections and the pin count; the receive lock guards the video path. The
// choice (stream, shown) is atomic: the control interface may change it at any time, and it
// applies from the next picture. Each SubtitleStream has its own lock, taken by its pin's
// streaming thread and by the video thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "components/subrender/CSubtitleInputPin.h"
#include "components/subrender/SubtitleRendererInterface.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/PosPassThru.h"
#include "platform/dshow/TransformFilter.h"

class CSubtitleRenderer final : public CTransformFilter, public CPosPassThru, public ISubtitleRendererControl {
 public:
  static constexpr int kMaxSubtitlePins = 32;  // far above the streams of any source
  static constexpr DWORD kWaitLimit = 2000;    // ms, see above
  static constexpr DWORD kWaitSlice = 20;      // ms, see above

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  ~CSubtitleRenderer() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Pins.
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT StartStreaming() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  // A subtitle pin connected: offer another free one.
  void SubtitlePinConnected(CSubtitleInputPin* pin);

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

  // ISubtitleRendererControl
  HRESULT SelectSubtitleStream(INT stream) override;
  HRESULT SetSubtitlesShown(BOOL shown) override;
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT Reserved27() override { return E_NOTIMPL; }
  HRESULT Reserved28() override { return E_NOTIMPL; }
  HRESULT Reserved29() override { return E_NOTIMPL; }
  HRESULT Reserved30() override { return E_NOTIMPL; }
  HRESULT Reserved31() override { return E_NOTIMPL; }
  HRESULT Reserved32() override { return E_NOTIMPL; }
  HRESULT Reserved33() override { return E_NOTIMPL; }
  HRESULT Reserved34() override { return E_NOTIMPL; }
  HRESULT Reserved35() override { return E_NOTIMPL; }
  HRESULT Reserved36() override { return E_NOTIMPL; }
  HRESULT Reserved37() override { return E_NOTIMPL; }
  HRESULT Reserved38() override { return E_NOTIMPL; }

 private:
  CSubtitleRenderer(IUnknown* outer, HRESULT* phr);
  bool AddSubtitlePin();
  // Video thread: waits until `pin`'s subtitles due by `time` have arrived (see above).
  void AwaitSubtitles(CSubtitleInputPin& pin, REFERENCE_TIME time);
  // Streaming starts or a flush ended: every pin is on time again and the video thread waits.
  void ResumeWaiting();

  ModuleObjectToken alive_;  // keeps VSFilter.dll loaded while the filter exists
  std::array<std::unique_ptr<CSubtitleInputPin>, kMaxSubtitlePins> subtitlePins_;
  std::atomic<int> subtitlePinCount_{0};  // written under m_csFilter
  std::atomic<int> chosen_{-1};           // the stream drawn, -1 none
  std::atomic<bool> shown_{true};
  std::atomic<bool> waitsReleased_{false};  // a flush or Stop began: the video thread stops waiting
};
