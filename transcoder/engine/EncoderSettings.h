// The settings calls the re-encoding graph makes on its encoders, through the encoders'
// settings interfaces (called by vtable slot): the task's speed, bit rate, key-frame
// interval, noise reduction and two-pass statistics file for H.264, the 52-byte settings
// record for VP8 and the bit rate for Vorbis.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include "platform/dshow/FilterInterfaces.h"

// Steps stop at the first failing call (the key-frame calls are not checked); false when
// the encoder lacks the interface or a checked call fails.
bool ApplyH264Settings(IBaseFilter* encoder, const DSTranscodeConfig& task);
bool ApplyVp8Settings(IBaseFilter* encoder, const DSTranscodeConfig& task);
// The Vorbis bit rate: the task's audioOut bit rate x 1000.
bool ApplyVorbisSettings(IBaseFilter* encoder, const DSTranscodeConfig& task);
// Switches the H.264 encoder to the second pass of a two-pass encode.
bool SetH264SecondPass(IBaseFilter* encoder);

// The speed index of the task as the encoders take it.
int H264EncoderSpeed(int uiSpeed);  // 0..10 -> 5..15
int Vp8EncoderSpeed(int uiSpeed);   // 0 and 2 exchanged, other values unchanged
