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

// Fills the source information of task from its srcPath. The video size is the picture's
// as shown: a display matrix's quarter turn swaps width and height, and a turned source is
// no remux candidate (losslessMode 0), a remux being unable to turn it. True: state 1 (waiting). False:
// state 6 with errorText "源文件读取错误" (the source cannot be opened: missing, a
// dangling link or a loop of links, no right to read), "未知错误" (library missing),
// "不支持源文件格式" (not understood,
// no positive duration, or already an ORX file) or "源文件不够清晰" (no quality level and
// remux not chosen).
bool ProbeTask(DSTranscodeConfig& task);

// The probing of a filled block, without the library: what ProbeTask does after the call.
// called tells whether GetFileDetailMediaInfo answered non-zero.
bool ApplyMediaInfo(DSTranscodeConfig& task, bool called, const kelp::MediaInfoBlock& block);

// Whether task may be re-encoded. A task not yet probed is judged when it is probed; a
// probed one needs a quality level: a source that passed probing only because its remux
// was chosen has none, and re-encoding it would run at a bit rate of 0.
bool CanReencode(const DSTranscodeConfig& task);

// The first column's check box of a task in state 0 or 1 whose source may be remuxed:
// losslessMode 2 when remux is true, else 1. Switching to re-encoding is validated as
// probing would: false, the task unchanged, when CanReencode refuses it. Other tasks are
// left alone (true when nothing had to be refused).
bool ChooseRemux(DSTranscodeConfig& task, bool remux);

// What probing says of a source without a quality level whose task is not a remux.
inline constexpr const char16_t* kTextNotClearEnough = u"源文件不够清晰";
// What probing says of a source it cannot open.
inline constexpr const char16_t* kTextSourceUnreadable = u"源文件读取错误";
