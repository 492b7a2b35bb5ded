/*
 * Finds pins on a DirectShow filter and reads what a pin reports about itself. The lookups share
 * one enumeration loop, FindPin, and differ only in the predicate they pass to it; the forms
 * returning a ComPtr wrap the HRESULT forms. Nothing is cached, so a lookup enumerates the
 * filter's pins afresh.
 */
#include "transcoder/engine/PinHelpers.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"

#include <functional>
#include <string>

namespace {

constexpr size_t kMaxPinNameCompare = 128;

// Walks the filter's pins one at a time; the first for which match answers true is stored.
HRESULT FindPin(IBaseFilter* filter, ComPtr<IPin>* pin, const std::function<bool(IPin*)>& match) {
  if (!pin) return E_POINTER;
  // Cleared before anything can fail, so a caller reusing a ComPtr is not left with the pin of an
  // earlier search.
  pin->Reset();
  if (!filter) return E_FAIL;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) return E_FAIL;
  for (;;) {
    ComPtr<IPin> candidate;
    ULONG fetched = 0;
    // Next answers S_FALSE at the end of the list; any other answer than S_OK also ends the search
    // as not found.
    if (pins->Next(1, candidate.GetAddressOf(), &fetched) != S_OK || fetched != 1) return E_FAIL;
    if (match(candidate.Get())) {
      *pin = std::move(candidate);
      return S_OK;
    }
  }
}

bool HasDirection(IPin* pin, PIN_DIRECTION wanted) {
  PIN_DIRECTION direction;
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted;
}

}  // namespace

std::u16string PinName(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return {};
  // QueryPinInfo hands back the owning filter with a reference added, which would leak if not
  // released here.
  if (info.pFilter) info.pFilter->Release();
  info.achName[std::size(info.achName) - 1] = 0;
  return std::u16string(info.achName);
}

HRESULT FirstInputPin(IBaseFilter* filter, ComPtr<IPin>* pin) {
  return FindPin(filter, pin, [](IPin* p) { return HasDirection(p, PINDIR_INPUT); });
}

HRESULT FirstOutputPin(IBaseFilter* filter, ComPtr<IPin>* pin) {
  return FindPin(filter, pin, [](IPin* p) { return HasDirection(p, PINDIR_OUTPUT); });
}

// The counter advances only for input pins, because && skips it for outputs. With pins out, in, in
// and n = 1, the third pin is chosen. A negative n matches nothing.
HRESULT InputPinAt(IBaseFilter* filter, int n, ComPtr<IPin>* pin) {
  int seen = 0;
  return FindPin(filter, pin, [&](IPin* p) { return HasDirection(p, PINDIR_INPUT) && seen++ == n; });
}

// Both names are cut to the same length before comparing, and the comparison is case-sensitive.
// name must not be null.
HRESULT FindPinByName(IBaseFilter* filter, const char16_t* name, ComPtr<IPin>* pin) {
  const std::u16string_view wanted = std::u16string_view(name).substr(0, kMaxPinNameCompare);
  return FindPin(filter, pin,
                 [&](IPin* p) { return std::u16string_view(PinName(p)).substr(0, kMaxPinNameCompare) == wanted; });
}

// The HRESULT is dropped here, so an empty pointer is the only sign of failure.
ComPtr<IPin> FirstInputPin(IBaseFilter* filter) {
  ComPtr<IPin> pin;
  FirstInputPin(filter, &pin);
  return pin;
}

ComPtr<IPin> FirstOutputPin(IBaseFilter* filter) {
  ComPtr<IPin> pin;
  FirstOutputPin(filter, &pin);
  return pin;
}

ComPtr<IPin> InputPinAt(IBaseFilter* filter, int n) {
  ComPtr<IPin> pin;
  InputPinAt(filter, n, &pin);
  return pin;
}

ComPtr<IPin> FindPinByName(IBaseFilter* filter, const char16_t* name) {
  ComPtr<IPin> pin;
  FindPinByName(filter, name, &pin);
  return pin;
}

double FrameRateOf(IPin* pin) {
  AM_MEDIA_TYPE type{};
  if (!pin || FAILED(pin->ConnectionMediaType(&type))) return 0.0;
  REFERENCE_TIME frame = 0;
  // The format block is cast only when its type matches and it is large enough for the header;
  // otherwise frame stays 0.
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    frame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
  else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    frame = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
  // ConnectionMediaType allocates the format block for the caller, so it is freed once the
  // duration has been copied out.
  FreeMediaType(type);
  // The duration is in 100 ns units: 400000 gives 25 frames per second. Zero or negative durations
  // answer 0 instead of being divided by.
  return frame > 0 ? 1e7 / static_cast<double>(frame) : 0.0;
}
