/*
 * Counts references atomically, returning the new count even after self-deletion.
 */
#include "mux/CRefObj.h"

LONG CRefObj::AddRef() { return InterlockedIncrement(&refCount_); }

LONG CRefObj::Release() {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count <= 0) delete this;
  return count;
}
