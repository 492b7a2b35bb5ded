// Pin walking of the graph manager: the pins of a filter, a pin's direction and filter, and
// the filters connected to one side of a filter. Every result that refers to an object holds
// its own reference (ComPtr); the pins passed to a visitor are borrowed for the call.
#pragma once

#include <functional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace filtergraph {

// The object's identity (its IUnknown), for comparing two interface pointers.
ComPtr<IUnknown> Identity(IUnknown* object);
// Calls `visit` for each pin of `filter`; stops when it answers false.
void ForEachPin(IBaseFilter* filter, const std::function<bool(IPin*)>& visit);
PIN_DIRECTION DirectionOf(IPin* pin);
ComPtr<IBaseFilter> FilterOf(IPin* pin);
// The filters connected to `filter`'s pins of direction `dir`.
std::vector<ComPtr<IBaseFilter>> Neighbours(IBaseFilter* filter, PIN_DIRECTION dir);

}  // namespace filtergraph
