// The files an encoder leaves beside an output before it is complete: for a two-pass H.264
// encode the statistics files PassStatisticsPath(dstPath) and that + ".mbtree", each first
// written under its name + ".temp" and renamed when the encoder closes (an interrupted
// first pass leaves those). The temporary output itself belongs to the run's OutputClaim,
// which alone removes it.
#pragma once

#include "transcoder/tasks/OutputClaim.h"

#include <string>

// Deletes the pass files of dstPath; missing files are fine. Only for a name the caller's
// run claimed: another run may be writing the pass files of any other name.
void DeletePassFileLeftovers(const std::u16string& dstPath);
