/*
 * Passes upstream calls to the filter under this pin's index, with the base class's part done
 * before or after. Only the two flush calls take the filter lock here.
 */
#include "mux/filter/CORXMuxIPin.h"

#include "mux/filter/CORXMuxFilter.h"
#include "platform/dshow/VfwErrors.h"

namespace {

const WCHAR* PinName(int index) { return index == 0 ? u"1" : u"2"; }

}  // namespace

CORXMuxIPin::CORXMuxIPin(CORXMuxFilter* filter, CCritSec* lock, HRESULT* phr, int index)
    : CBaseInputPin(u"ORX Mux Input Pin", filter, lock, phr, PinName(index)), muxFilter_(filter), index_(index) {}

HRESULT CORXMuxIPin::CheckMediaType(const CMediaType* type) { return muxFilter_->CheckInputType(index_, type); }

HRESULT CORXMuxIPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // Compared with S_OK because the base class answers S_FALSE during a flush; FAILED would miss
  // that success code and let the sample through.
  if (hr != S_OK) return hr;
  return muxFilter_->ReceiveSample(index_, sample);
}

HRESULT CORXMuxIPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return muxFilter_->InputEndOfStream(index_);
}

HRESULT CORXMuxIPin::BeginFlush() {
  CAutoLock hold(m_pLock);
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  // The base class marks the pin flushing first, so new samples are refused before the filter lets
  // a waiting producer go.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return muxFilter_->InputBeginFlush(index_);
}

HRESULT CORXMuxIPin::EndFlush() {
  CAutoLock hold(m_pLock);
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  // Reverse order of BeginFlush: samples are admitted again only after the filter has ended its
  // flush.
  HRESULT hr = muxFilter_->InputEndFlush(index_);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CORXMuxIPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return muxFilter_->InputNewSegment(index_, start, stop, rate);
}
