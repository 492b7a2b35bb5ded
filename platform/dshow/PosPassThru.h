// CPosPassThru: IMediaSeeking for a filter that is not a source (a transform, a renderer
// with an input pin): every call is passed to the IMediaSeeking of the pin connected to the
// filter's input pin, which is how a seek or a position query made on any filter reaches
// the source. E_NOTIMPL while the input pin is unconnected or its peer does not seek.
//
// A mix-in: the filter derives from it beside its base filter class, gives it its input
// pin, and answers IID_IMediaSeeking with it; IUnknown is the filter's (DECLARE_IUNKNOWN).
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/FilterInterfaces.h"

class CPosPassThru : public IMediaSeeking {
 public:
  // `input` (not counted) must outlive the calls: the filter's own input pin.
  explicit CPosPassThru(IPin* input) : input_(input) {}

  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  void SetSeekingInput(IPin* input) { input_ = input; }

 private:
  // The upstream pin's IMediaSeeking, or empty.
  ComPtr<IMediaSeeking> Upstream();

  IPin* input_;
};
