// CDSPrevSink: the renderer the re-encoding graph puts on the video encoder's preview pin.
// It accepts YV12 pictures, passes their format to the linked IPrevSource when the
// connection's type is set, and hands every picture to it.
//
// It never paces the transcode: a picture is handed on as soon as it arrives, whatever its
// time stamp says (the transcoding graph runs on a clock, and a renderer that waited for
// presentation times would make the whole encode run in real time). The source drops
// pictures while the display is stopped.
//
// Seeking (IMediaSeeking) is passed upstream to the encoder's preview pin.
//
// Lock: sourceLock_ guards source_ (set on the user-interface thread, read on the
// transcoding graph's streaming thread), so the bridge can unlink the source while
// pictures arrive. It is taken alone, never together with the filter lock.
#pragma once

#include "transcoder/engine/PreviewInterfaces.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/PosPassThru.h"

class CDSPrevSink final : public CBaseRenderer, public IPrevSink, public CPosPassThru {
 public:
  // A new sink holding its first reference.
  static ComPtr<IBaseFilter> Create();

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  // Renders at once instead of waiting for the sample's time.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // IPrevSink
  HRESULT SetPreviewSource(IPrevSource* source) override;

  // The format of the connection, 0 everywhere before one.
  PreviewFormat Format();

 private:
  explicit CDSPrevSink(HRESULT* phr);
  ComPtr<IPrevSource> LinkedSource();

  CCritSec sourceLock_;
  ComPtr<IPrevSource> source_;  // guarded by sourceLock_
  PreviewFormat format_;        // guarded by sourceLock_
};

// The picture format of a YV12 connection type with a VIDEOINFOHEADER or VIDEOINFOHEADER2
// block; false for another or a too short block.
bool PreviewFormatOf(const AM_MEDIA_TYPE& type, PreviewFormat& format);
