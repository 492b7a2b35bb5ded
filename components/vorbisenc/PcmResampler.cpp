/*
 * Converts interleaved 16-bit PCM between sample rates through a libswresample context. Convert
 * and Drain both go through Run, which sizes one shared buffer, converts into it and hands out a
 * pointer, so each conversion overwrites the last. Open must succeed first; until then Run answers
 * -1.
 */
#include "components/vorbisenc/PcmResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>

PcmResampler::~PcmResampler() { Close(); }

bool PcmResampler::Open(int channels, long inRate, long outRate, std::string* error) {
  Close();
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  const int rc = swr_alloc_set_opts2(&context_, &layout, AV_SAMPLE_FMT_S16, int(outRate), &layout, AV_SAMPLE_FMT_S16,
                                     int(inRate), 0, nullptr);
  av_channel_layout_uninit(&layout);
  const int init = rc < 0 ? rc : swr_init(context_);
  if (init < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(init, text, sizeof text);
    *error = "libswresample refuses " + std::to_string(channels) + " channels from " + std::to_string(inRate) +
             " Hz to " + std::to_string(outRate) + " Hz (" + text + ")";
    // Frees a context that was allocated but not initialised, so IsOpen answers false after a
    // failure.
    Close();
    return false;
  }
  channels_ = channels;
  return true;
}

void PcmResampler::Close() {
  swr_free(&context_);
  channels_ = 0;
}

long PcmResampler::Run(const uint8_t* in, long frames, const int16_t** out) {
  if (!context_) return -1;
  const int64_t room = swr_get_out_samples(context_, int(frames));
  // Keeps the total sample count within int: stereo allows at most 1073741823 frames. channels_ is
  // nonzero whenever a context is open.
  if (room < 0 || room > INT_MAX / channels_) return -1;
  // Room for at least one frame keeps the output pointer non-null.
  buffer_.resize(size_t(room > 0 ? room : 1) * size_t(channels_));
  uint8_t* outPlanes[] = {reinterpret_cast<uint8_t*>(buffer_.data())};
  const uint8_t* inPlanes[] = {in};
  // A null input makes libswresample flush its delayed samples.
  const int got = swr_convert(context_, outPlanes, int(room), in ? inPlanes : nullptr, int(frames));
  *out = buffer_.data();
  return got < 0 ? -1 : got;
}

long PcmResampler::Convert(const int16_t* samples, long frames, const int16_t** out) {
  if (frames <= 0 || frames > INT_MAX / 2) return frames == 0 ? 0 : -1;
  return Run(reinterpret_cast<const uint8_t*>(samples), frames, out);
}

long PcmResampler::Drain(const int16_t** out) { return Run(nullptr, 0, out); }
