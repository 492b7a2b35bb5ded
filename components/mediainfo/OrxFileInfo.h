// The program's own container, ORX, which libmediainfo does not know: recognised by its
// file header chunk ("ORX ", version 2) and reported under the format name "ORX" with its
// streams (codec names, picture size, sample rate and channels, bit rates from the stream
// chunks) and its duration. A finished file carries its duration in the header; an
// unfinished one (written up to a stop or a crash) has 0 there, so its packets are walked
// for the span of their times, at most kMaxPacketsWalked of them.
//
// Every number read is untrusted: chunk sizes are checked against the file size and the
// fixed layout, counts are capped, time arithmetic is checked.
#pragma once

#include "components/mediainfo/MediaInfoBlock.h"

namespace kelp {

// Packets read at most when an unfinished file's duration is measured: two hours of 25
// frames a second with audio at 48 kHz in 1024-sample frames, about 520 000 packets.
constexpr long kMaxPacketsWalked = 1000000;

// True when `path` is an ORX file; then `block` is filled (status 1, format "ORX").
bool FillFromOrxFile(const char16_t* path, MediaInfoBlock& block);

}  // namespace kelp
