/*
 * Finds a filter's neighbours by enumerating its pins, keeping those of one direction, following
 * each connection to the peer pin and asking that pin for its filter, with unconnected pins
 * skipped.
 */
#include "platform/dshow/FilterGraphPins.h"

namespace filtergraph {

ComPtr<IUnknown> Identity(IUnknown* object) {
  ComPtr<IUnknown> unknown;
  if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf()));
  return unknown;
}

void ForEachPin(IBaseFilter* filter, const std::function<bool(IPin*)>& visit) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) return;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    // Any answer but S_OK ends the walk, including an enumerator that has gone out of sync, so a
    // visitor must not change the filter's pins.
    if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK || fetched != 1) return;
    if (!visit(pin.Get())) return;
  }
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  pin->QueryDirection(&dir);
  return dir;
}

ComPtr<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  ComPtr<IBaseFilter> filter;
  // QueryPinInfo already added a reference to pFilter. Attach takes it over without another
  // AddRef, which would leak the filter.
  if (SUCCEEDED(pin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
  return filter;
}

std::vector<ComPtr<IBaseFilter>> Neighbours(IBaseFilter* filter, PIN_DIRECTION dir) {
  std::vector<ComPtr<IBaseFilter>> result;
  ForEachPin(filter, [&](IPin* pin) {
    if (DirectionOf(pin) != dir) return true;
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer)
      if (ComPtr<IBaseFilter> f = FilterOf(peer.Get())) result.push_back(f);
    return true;
  });
  // A filter joined through two pins appears twice.
  return result;
}

}  // namespace filtergraph
