// Which decoder and which splitter a source gets: the splitter by the container class of
// the probed format name, the video decoder by the class of the probed video codec name,
// the audio decoder by the subtype of the chosen audio pin's first audio media type.
#pragma once

#include "transcoder/engine/GraphFilters.h"
#include "transcoder/tasks/SourceClassifier.h"

#include "platform/com/Guid.h"

// The reader (null when the splitter loads the file itself) and splitter of a container
// class; false for a class without a splitter.
struct SourceChoice {
  const GraphFilter* reader = nullptr;
  const GraphFilter* splitter = nullptr;
};
bool ChooseSource(SourceFormatKind kind, SourceChoice& choice);

// The video decoder of a codec class, or null for a class without one.
const GraphFilter* ChooseVideoDecoder(VideoCodecKind kind);

// The audio decoder of an audio subtype: the first subtype list that holds it decides; a
// subtype in none of them gets the general audio decoder.
const GraphFilter& ChooseAudioDecoder(REFGUID subtype);
