// PcmWriter: turns decoded audio frames into interleaved 16-bit PCM with the channel count
// and rate the output pin agreed on.
//
// Frames that already are interleaved 16-bit at that count and rate are copied; any other
// sample format, layout or rate goes through libswresample. A rate change makes the
// resampler hold a few samples back: Drain lets them out at the end of the stream.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

struct SwrContext;

class PcmWriter {
 public:
  PcmWriter() = default;
  ~PcmWriter();
  PcmWriter(const PcmWriter&) = delete;
  PcmWriter& operator=(const PcmWriter&) = delete;

  // The output format; drops any conversion state.
  void Configure(int channels, int sampleRate);
  // Appends the frame's samples to `out`; the answer is the number of sample frames
  // appended, or -1 when the frame cannot be converted.
  int Convert(const AVFrame& frame, std::vector<uint8_t>& out);
  // Appends what the resampler still holds; answers the sample frames appended.
  int Drain(std::vector<uint8_t>& out);
  // Forgets what the resampler holds (a flush).
  void Reset();

  int Channels() const { return channels_; }
  int SampleRate() const { return sampleRate_; }

 private:
  bool Prepare(const AVFrame& frame);
  int Run(const uint8_t* const* input, int inSamples, std::vector<uint8_t>& out);

  int channels_ = 0;
  int sampleRate_ = 0;
  SwrContext* resampler_ = nullptr;  // owned; matches the input below
  int inFormat_ = -1;
  int inRate_ = 0;
  AVChannelLayout inLayout_{};
};
