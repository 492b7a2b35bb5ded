// CPostVideoFilter: the post-video filter. A transform from YV12 to YV12 that crops and
// scales each picture and draws the external subtitle, the logo and the declaration into it
// (PostVideoPipeline), controlled through IPostVideoControl, IPostVideoSubtitle and
// IPostVideoOverlay (PostVideoInterfaces.h), with seeking passed upstream.
//
// Media types: the input takes MEDIATYPE_Video / YV12 with a VIDEOINFOHEADER or
// VIDEOINFOHEADER2 block (biWidth is the row pitch, |biHeight| the rows the buffer holds;
// rcSource, when set from 0,0, the visible part). The output offers one YV12 type of the
// output size at the time it connects, its rows padded to a multiple of 128 bytes
// (PaddedStride) in 64-byte aligned buffers, so that swscale scales straight into the
// output sample and the encoder reads aligned rows; a later output size is honoured by the
// pipeline's fitting (see there).
//
// Buffers: the input sample belongs to upstream's allocator (the decoder's frame, read
// only here) and is released when Transform returns; the output sample comes from the
// output pin's allocator, is written only here and goes downstream with the queue.
//
// Threads: Transform runs on the upstream streaming thread; the setters come from the
// application thread at any time, also while the graph runs, and reach the pipeline, whose
// locks make them safe. mediaTime_ is atomic. Failures of setters and dropped pictures are
// reported on the diagnostics channel.
//
// Output goes through a COutputQueue: its thread calls downstream (the encoder, which
// spends most of a picture's time inside the codec) while the streaming thread decodes
// and draws the next picture, so the two overlap instead of taking turns. End of stream,
// new segments and flushes pass through the queue in order; the output allocator's
// buffers bound how far ahead the streaming thread gets. The queue is made at the first
// start, aborted by Stop and restarted by the next start.
#pragma once

#include <atomic>
#include <memory>

#include "components/postvideo/PostVideoInterfaces.h"
#include "components/postvideo/PostVideoPipeline.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/OutputQueue.h"
#include "platform/dshow/PosPassThru.h"
#include "platform/dshow/TransformFilter.h"

class CPostVideoFilter final : public CTransformFilter,
                               public CPosPassThru,
                               public IPostVideoControl,
                               public IPostVideoSubtitle,
                               public IPostVideoOverlay {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT DeliverTransformed(IMediaSample* out) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IPostVideoControl
  HRESULT SetOutputSize(LONG width, LONG height) override;
  HRESULT SetCrop(LONG left, LONG right, LONG top, LONG bottom) override;
  HRESULT GetMediaTime(LONGLONG* time) override;

  // IPostVideoSubtitle
  HRESULT LoadSubtitle(LPCWSTR path, LONG flags) override;
  HRESULT ClearSubtitle() override;
  HRESULT SetSubtitleFont(LOGFONTW font) override;
  HRESULT SetSubtitleColor(DWORD color) override;
  HRESULT SetSubtitleOutlineColor(DWORD color) override;
  HRESULT SetSubtitlePlacement(LONG mode, LONG x, LONG y) override;
  HRESULT SetSubtitleDelay(LONG delay) override;
  HRESULT SetMovieLength(LONGLONG length) override;

  // IPostVideoOverlay
  HRESULT SetLogoPicture(LPCWSTR path) override;
  HRESULT SetLogoSchedule(LONG times, LONG seconds, BYTE always) override;
  HRESULT SetLogoPosition(LONG mode, LONG x, LONG y) override;
  HRESULT ClearLogo() override;
  HRESULT SetDeclarationText(LPCWSTR text) override;
  HRESULT SetDeclarationSchedule(LONG times, LONG seconds, BYTE always) override;
  HRESULT SetDeclarationPosition(LONG mode, LONG x, LONG y) override;
  HRESULT SetDeclarationFont(LOGFONTW font) override;
  HRESULT SetDeclarationColor(DWORD color) override;
  HRESULT SetDeclarationOutlineColor(DWORD color) override;
  HRESULT SetDeclarationScroll(LONG speed, BYTE scroll) override;
  HRESULT ClearDeclaration() override;

  // The slots the program does not use.
  HRESULT ControlReserved3() override { return E_NOTIMPL; }
  HRESULT ControlReserved4() override { return E_NOTIMPL; }
  HRESULT ControlReserved5() override { return E_NOTIMPL; }
  HRESULT ControlReserved6() override { return E_NOTIMPL; }
  HRESULT ControlReserved7() override { return E_NOTIMPL; }
  HRESULT ControlReserved8() override { return E_NOTIMPL; }
  HRESULT ControlReserved9() override { return E_NOTIMPL; }
  HRESULT ControlReserved10() override { return E_NOTIMPL; }
  HRESULT ControlReserved11() override { return E_NOTIMPL; }
  HRESULT ControlReserved12() override { return E_NOTIMPL; }
  HRESULT ControlReserved15() override { return E_NOTIMPL; }
  HRESULT ControlReserved16() override { return E_NOTIMPL; }
  HRESULT ControlReserved17() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved4() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved5() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved6() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved9() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved11() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved13() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved15() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved17() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved18() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved19() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved20() override { return E_NOTIMPL; }
  HRESULT SubtitleReserved21() override { return E_NOTIMPL; }
  HRESULT OverlayReserved4() override { return E_NOTIMPL; }
  HRESULT OverlayReserved6() override { return E_NOTIMPL; }
  HRESULT OverlayReserved8() override { return E_NOTIMPL; }
  HRESULT OverlayReserved11() override { return E_NOTIMPL; }
  HRESULT OverlayReserved13() override { return E_NOTIMPL; }
  HRESULT OverlayReserved15() override { return E_NOTIMPL; }
  HRESULT OverlayReserved17() override { return E_NOTIMPL; }
  HRESULT OverlayReserved19() override { return E_NOTIMPL; }
  HRESULT OverlayReserved21() override { return E_NOTIMPL; }
  HRESULT OverlayReserved23() override { return E_NOTIMPL; }

  // The pipeline, for tests and benchmarks that drive it without a graph.
  PostVideoPipeline& Pipeline() { return pipeline_; }

 private:
  CPostVideoFilter(IUnknown* outer, HRESULT* phr);

  ModuleObjectToken alive_;  // keeps KelpPostVideoEx.ax loaded while the filter exists
  PostVideoPipeline pipeline_;
  std::atomic<LONGLONG> mediaTime_{0};
  // Borrows m_pOutput: declared here, it goes before the base class deletes the pins.
  std::unique_ptr<COutputQueue> queue_;
};
