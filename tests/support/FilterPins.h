#pragma once
// Pin n of a filter in its EnumPins order; null when it has fewer pins. The reference is the
// caller's.
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace orxtest {

inline ComPtr<IPin> PinAt(IBaseFilter* filter, int n) {
  ComPtr<IEnumPins> pins;
  ComPtr<IPin> pin;
  if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return pin;
  if (n > 0) pins->Skip(ULONG(n));
  ULONG got = 0;
  pins->Next(1, pin.GetAddressOf(), &got);
  return pin;
}

}  // namespace orxtest
