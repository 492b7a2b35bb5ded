// Bit rates of an AVI or ASF file cut short (an interrupted download, a copy that stopped).
//
// libmediainfo measures a stream's bit rate as the bytes it found over the duration the
// header declares. For a file cut short that is the rate of the whole film spread over
// the part that is missing too: a 60 % file of a 1600 kbit/s film measures 1000 kbit/s, and
// probing would call the film not clear enough. Both containers declare the whole file's
// size in their header (RIFF's chunk size; the ASF file properties' file size), so the
// rate the header describes is the declared size over the declared duration. When the file
// is shorter than it says, the single video stream gets that rate less its audio streams'
// rates, unless libmediainfo's own figure (the ASF stream bit rate properties, which it
// reads when present) is higher. A file that is whole is left to libmediainfo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "components/mediainfo/MediaInfoBlock.h"

namespace kelp {

// The size the header at the start of a file (`head`, its first `n` bytes) declares for the
// whole file: RIFF's chunk size plus its 8-byte chunk header for an AVI, the file
// properties' file size for an ASF (none for a broadcast stream, whose size is unknown).
// 0 for other files or when the header does not say.
uint64_t DeclaredFileSize(const uint8_t* head, size_t n);

// Corrects the video rate of `block` (filled, with rawDuration) for a file of `actualSize`
// bytes whose header declared `declaredSize`. Does nothing unless the file is shorter than
// declared and has exactly one video stream.
void CorrectCutShortRates(uint64_t declaredSize, uint64_t actualSize, MediaInfoBlock& block);

}  // namespace kelp
