/*
 * Appends each frame's audio to the caller's vector, either as a plain copy or through a resampler
 * built on first need. Convert picks the route, Prepare rebuilds the resampler when the frame's
 * format, rate or layout differs from the remembered input, and Run does the conversion for both
 * Convert and Drain. Configure has to come first: while the channel count is 0, Convert refuses
 * frames that hold samples.
 */
#include "components/decoder/PcmWriter.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

PcmWriter::~PcmWriter() {
  swr_free(&resampler_);
  av_channel_layout_uninit(&inLayout_);
}

void PcmWriter::Configure(int channels, int sampleRate) {
  channels_ = channels;
  sampleRate_ = sampleRate;
  Reset();
}

void PcmWriter::Reset() {
  swr_free(&resampler_);
  av_channel_layout_uninit(&inLayout_);
  inFormat_ = -1;
  inRate_ = 0;
}

bool PcmWriter::Prepare(const AVFrame& frame) {
  // A frame that gives only a channel count gets libavutil's default layout for it, so 2 channels
  // are taken as stereo.
  AVChannelLayout layout{};
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0)
    av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
  else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
    return false;
  if (resampler_ && inFormat_ == frame.format && inRate_ == frame.sample_rate &&
      av_channel_layout_compare(&layout, &inLayout_) == 0) {
    av_channel_layout_uninit(&layout);
    return true;
  }
  // Frees the old inLayout_ before the plain assignment below replaces it. If the setup then
  // fails, resampler_ stays null and the next frame tries again.
  Reset();
  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, channels_);
  const int result = swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_S16, sampleRate_, &layout,
                                         AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  if (result < 0 || swr_init(resampler_) < 0) {
    swr_free(&resampler_);
    av_channel_layout_uninit(&layout);
    return false;
  }
  inFormat_ = frame.format;
  inRate_ = frame.sample_rate;
  inLayout_ = layout;  // takes over the copy
  return true;
}

int PcmWriter::Run(const uint8_t* const* input, int inSamples, std::vector<uint8_t>& out) {
  // An upper bound that includes samples held from earlier calls. The vector grows by this much,
  // then is cut back to what was produced, or to its old length on an error.
  const int capacity = swr_get_out_samples(resampler_, inSamples);
  if (capacity < 0) return -1;
  if (capacity == 0) return 0;
  const size_t frameBytes = size_t(channels_) * 2;
  const size_t start = out.size();
  out.resize(start + size_t(capacity) * frameBytes);
  uint8_t* target = out.data() + start;
  const int produced = swr_convert(resampler_, &target, capacity, const_cast<const uint8_t**>(input), inSamples);
  out.resize(start + size_t(produced > 0 ? produced : 0) * frameBytes);
  return produced;
}

int PcmWriter::Convert(const AVFrame& frame, std::vector<uint8_t>& out) {
  if (channels_ <= 0 || frame.nb_samples <= 0) return frame.nb_samples == 0 ? 0 : -1;
  if (frame.format == AV_SAMPLE_FMT_S16 && frame.ch_layout.nb_channels == channels_ &&
      frame.sample_rate == sampleRate_ && !resampler_) {
    const size_t bytes = size_t(frame.nb_samples) * size_t(channels_) * 2;
    out.insert(out.end(), frame.data[0], frame.data[0] + bytes);
    return frame.nb_samples;
  }
  if (!Prepare(frame)) return -1;
  return Run(frame.extended_data, frame.nb_samples, out);
}

int PcmWriter::Drain(std::vector<uint8_t>& out) {
  if (!resampler_ || inRate_ == sampleRate_) return 0;
  // Null input with 0 samples tells swr_convert to flush what it holds.
  const int produced = Run(nullptr, 0, out);
  return produced > 0 ? produced : 0;
}
