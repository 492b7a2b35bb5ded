// DisconnectPins: breaks every connection of a filter's pins, on both sides. Filters joined
// with IPin::Connect outside a graph hold each other through their pins (a connected pin
// keeps its peer, and with it the peer's filter); a fixture that connects filters directly
// calls this on the filters it connected, once they are stopped, so that nothing leaks.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace testfilters {

inline void DisconnectPins(IBaseFilter* filter) {
  if (!filter) return;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG got = 0;
    if (pins->Next(1, pin.GetAddressOf(), &got) != S_OK || got != 1) break;
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) peer->Disconnect();
    pin->Disconnect();
  }
}

}  // namespace testfilters
