#pragma once
// OrxExporter: copies the streams of an ORX file into Matroska (WebM when every stream is
// VP8 or Vorbis) with libavformat, so that any player opens them.
//
// Codecs it carries: H.264 as Annex B (parameter sets taken from the private data or from
// the first packet that holds both SPS and PPS, whatever its flags; the export starts at
// that packet, and a stream without sync-point flags takes its IDR pictures as key frames)
// or length-prefixed with its parameter sets in the private data (the AVC form a remux
// carries); VP8; Vorbis, whose first three packets are the identification, comment and
// setup headers; AAC with its configuration as private data. A stream of any other codec
// is left out with a note. Times stay in 100 ns units until libavformat rescales them;
// decode times are derived so that they never decrease. Times are untrusted: a stream
// whose times or decode times cannot be represented (the lowest 64-bit value means "no
// time" to libavformat; times too far apart leave no decode time) is refused, naming the
// stream and the packet's offset.
#include <string>

#include "tools/orxinfo/OrxReader.h"

// Answers true on success; otherwise `error` says what failed (and for which stream).
// `notes` receives remarks such as streams left out.
bool ExportOrxFile(const OrxFile& file, const OrxByteSource& source, const std::string& outPath, std::string& error,
                   std::string& notes);
