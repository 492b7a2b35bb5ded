// Finding a filter's pins: by direction, by position among the input pins, or by name;
// and what a pin's connection says.
// Each helper stores an AddRef'ed pin in *pin (the caller owns it) and answers S_OK, or
// E_FAIL with *pin empty when the filter has no such pin.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

#include <string>

HRESULT FirstInputPin(IBaseFilter* filter, ComPtr<IPin>* pin);
HRESULT FirstOutputPin(IBaseFilter* filter, ComPtr<IPin>* pin);
// The n-th input pin, counting from 0.
HRESULT InputPinAt(IBaseFilter* filter, int n, ComPtr<IPin>* pin);
// The first pin whose name equals name over at most 128 characters.
HRESULT FindPinByName(IBaseFilter* filter, const char16_t* name, ComPtr<IPin>* pin);

// Convenience forms that answer the pin, empty when there is none.
ComPtr<IPin> FirstInputPin(IBaseFilter* filter);
ComPtr<IPin> FirstOutputPin(IBaseFilter* filter);
ComPtr<IPin> InputPinAt(IBaseFilter* filter, int n);
ComPtr<IPin> FindPinByName(IBaseFilter* filter, const char16_t* name);

// The pin's name (QueryPinInfo), empty when it does not answer.
std::u16string PinName(IPin* pin);

// Frames per second of the video on pin's connection; 0 without a pin, a connection or a
// frame duration in its format block.
double FrameRateOf(IPin* pin);
