// IFreeStandingSample: a sample whose memory is its own, not a buffer of an allocator's
// fixed pool.
//
// A filter that keeps a sample past Receive (AddRef) to avoid copying it holds one of its
// producer's buffers; with an allocator's pool of a few buffers, a filter that keeps
// several (a mux waiting for another stream) would leave its producer waiting for a free
// buffer. A sample that answers this interface is freed, not returned to a pool, when its
// last reference goes, so keeping it costs memory and starves nobody. The interface has no
// methods: answering it is the whole promise.
#pragma once

#include "platform/com/Unknown.h"

constexpr IID IID_IFreeStandingSample = MakeGuid("6B3A61D2-5C0E-4F27-9D84-1E6A2B7C90F3");

class IFreeStandingSample : public IUnknown {};

ORX_DECLARE_IID(IFreeStandingSample, IID_IFreeStandingSample);
