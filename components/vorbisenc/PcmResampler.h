// PcmResampler: interleaved 16-bit PCM from one rate to another with libswresample, the
// channel count and order unchanged. The Vorbis encoder runs its input through it when the
// input rate is above what it encodes (VorbisEncodeRate).
//
// Convert keeps libswresample's filter delay inside; Drain hands out what is left at the
// end of the stream (Open again for another stream). The output of every call stays valid
// until the next call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SwrContext;

class PcmResampler {
 public:
  PcmResampler() = default;
  ~PcmResampler();
  PcmResampler(const PcmResampler&) = delete;
  PcmResampler& operator=(const PcmResampler&) = delete;

  // False with the reason in `error` when libswresample refuses the conversion.
  bool Open(int channels, long inRate, long outRate, std::string* error);
  void Close();
  bool IsOpen() const { return context_ != nullptr; }

  // Converts `frames` frames; answers the output frames (0 while the filter fills, -1 on a
  // failure) and points `out` at them.
  long Convert(const int16_t* samples, long frames, const int16_t** out);
  // What the filter still holds, at the end of the stream.
  long Drain(const int16_t** out);

 private:
  long Run(const uint8_t* in, long frames, const int16_t** out);

  SwrContext* context_ = nullptr;
  int channels_ = 0;
  std::vector<int16_t> buffer_;
};
