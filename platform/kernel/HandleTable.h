// The process's table of open kernel object handles.
//
// A HANDLE is a number issued once (a counter in steps of 4, never reused), so a closed or
// invented handle is recognised and answers ERROR_INVALID_HANDLE instead of touching freed
// memory. Null and INVALID_HANDLE_VALUE are never issued. The table holds one reference to
// the object per open handle.
#pragma once

#include <memory>

#include "platform/kernel/KernelObject.h"
#include "platform/kernel/WinTypes.h"

namespace HandleTable {

// Issues a new handle for the object.
HANDLE Insert(std::shared_ptr<KernelObject> object);

// The object behind an open handle, or null.
std::shared_ptr<KernelObject> Lookup(HANDLE handle);

// The object behind an open handle when it is a T, or null.
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(Lookup(handle));
}

// Closes the handle and answers its object (null when it was not open). The object lives
// on while other handles or waits hold it.
std::shared_ptr<KernelObject> Remove(HANDLE handle);

}  // namespace HandleTable
