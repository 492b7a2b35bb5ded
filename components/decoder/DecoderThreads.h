// How many frame threads a video decoder takes beside the encoder it feeds.
//
// A re-encode's decoder and encoder share the task's CPUs. The encoder costs far more per
// picture than the decoder does (libx264 at preset medium about ten times as much as
// libavcodec's H.264 decoder at the same size), so the decoder needs only part of the share
// to keep ahead, and every frame thread beyond that takes CPU time from the encoder's
// threads at the moments they are ready to run, and holds a picture more. What part
// depends on both sizes: a source larger than the encoded picture costs the decoder more
// per picture while the encoder gets faster. So the threads are the share times the
// source's pixels over the encoded picture's, divided by kEncoderToDecoderCost, at least
// one and at most the share.
//
// Measured on 8 CPUs, 30 s H.264 sources, whole runs alternated with ffmpeg's, medians
// (2026-12-18; each line one series, the machine's speed varied between series):
//   720p -> 720p, 5 rounds:    8 threads 3.46 s, 4: 3.33 s, 2: 3.29 s; ffmpeg 3.44 s
//   720p -> 720p, 7 rounds:    2 threads 3.08 s (15.38 s CPU), 1: 2.93 s (14.95 s); ffmpeg
//                              3.21 s (15.17 s)
//   1080p -> 720p, 5 rounds:   8 threads 3.82 s, 3: 3.56 s, 2: 3.60 s; ffmpeg 4.04 s
//   1080p -> 720p, 5 rounds:   2 threads 3.54 s, 1: 5.03 s (the decoder falls behind)
//   1080p -> 864x486, 3 rounds: 8 threads 3.05 s, 4: 3.06 s, 2: 3.54 s (falls behind)
// and the rule gives 1, 3 and 5 threads for these.
#pragma once

#include <cstdint>

// Divides the share's CPUs by the encoded picture's cost relative to decoding the source.
inline constexpr double kEncoderToDecoderCost = 8.0;

// Frame threads beyond this gain nothing for one stream and cost a frame of delay each.
inline constexpr int kMaxDecoderThreads = 16;

// Frame threads for decoding `sourcePixels` pictures that are encoded at `encodedPixels`
// each, out of `share` CPUs (1 or more), at most kMaxDecoderThreads. An unknown size (0)
// gets the whole share.
int DecoderThreads(int share, int64_t sourcePixels, int64_t encodedPixels);
