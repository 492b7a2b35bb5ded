// Source probing through the media-information library "KelpMediaInfo.so".
//
// The library is loaded by name immediately before the call (the platform looks for a bare
// name in the executable's folder first, then the platform library's folder, which is the
// program folder) and released right after. The block and its 24 stream blocks are
// allocated, zeroed and freed here; counts the library reports are clamped to the 8 slots
// of each kind and the text areas are read up to their terminator or their end, so a
// faulty library cannot make probing read outside the block.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include "components/mediainfo/MediaInfoBlock.h"

// Fills the source information of task from its srcPath. True: state 1 (waiting). False:
// state 6 with errorText "未知错误" (library missing), "不支持源文件格式" (not understood,
// no positive duration, or already an ORX file) or "源文件不够清晰" (no quality level and
// remux not chosen).
bool ProbeTask(DSTranscodeConfig& task);

// The probing of a filled block, without the library: what ProbeTask does after the call.
// called tells whether GetFileDetailMediaInfo answered non-zero.
bool ApplyMediaInfo(DSTranscodeConfig& task, bool called, const kelp::MediaInfoBlock& block);
