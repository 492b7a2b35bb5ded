#include "components/vorbisenc/VorbisStream.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <initializer_list>

struct VorbisStream::State {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
};

namespace {

bool Accepts(int channels, long rate, long bitsPerSecond) {
  vorbis_info info;
  vorbis_info_init(&info);
  const bool ok = vorbis_encode_setup_managed(&info, channels, rate, -1, bitsPerSecond, -1) == 0;
  vorbis_info_clear(&info);
  return ok;
}

constexpr float kSampleScale = 1.0f / 32768.0f;  // 16-bit samples to libvorbis's -1..1

// Vorbis's channel order for 1..8 channels, as indexes into the WAVE order of the input
// (FL FR FC LFE BL BR / SL SR): Vorbis puts the centre second and the LFE last.
constexpr int kVorbisOrder[8][8] = {
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 4, 5, 3},
    {0, 2, 1, 5, 6, 4, 3},
    {0, 2, 1, 6, 7, 4, 5, 3},
};
constexpr int kMaxOrderedChannels = 8;

}  // namespace

VorbisStream::VorbisStream() = default;
VorbisStream::~VorbisStream() { Close(); }

long VorbisStream::NearestBitrate(int channels, long rate, long bitsPerSecond) {
  if (channels <= 0 || rate <= 0) return 0;
  bitsPerSecond = std::max(1L, bitsPerSecond);
  if (Accepts(channels, rate, bitsPerSecond)) return bitsPerSecond;
  // Some rate within libvorbis's range for this format, then bisect towards the request:
  // the accepted rates form one interval.
  long good = 0;
  for (long candidate : {64000L, 32000L, 128000L, 16000L, 256000L, 8000L, 500000L})
    if (Accepts(channels, rate, candidate * std::min(channels, 2) / 2)) {
      good = candidate * std::min(channels, 2) / 2;
      break;
    }
  if (good == 0) return 0;
  long bad = bitsPerSecond;
  while ((good > bad ? good - bad : bad - good) > 1) {
    const long mid = good + (bad - good) / 2;
    (Accepts(channels, rate, mid) ? good : bad) = mid;
  }
  return good;
}

bool VorbisStream::Open(int channels, long rate, long bitsPerSecond, std::string* error) {
  Close();
  if (channels < 1 || channels > kMaxOrderedChannels) {
    *error = std::to_string(channels) + " channels (1 to 8 are encoded)";
    return false;
  }
  state_ = std::make_unique<State>();
  State& s = *state_;
  vorbis_info_init(&s.info);
  // An average bit rate without the rate manager: libvorbis picks the quality that its
  // tables give for the rate and encodes each block once. The manager would keep the
  // average exactly, but it encodes every block at all fifteen of its bit-rate steps to
  // choose one, about five to ten times the CPU; without it the stream is variable, its
  // rate set by what the content needs at that quality (0.6 to 0.85 of the setting on music
  // and noise, less on pure tones).
  int r = vorbis_encode_setup_managed(&s.info, channels, rate, -1, bitsPerSecond, -1);
  if (r == 0) r = vorbis_encode_ctl(&s.info, OV_ECTL_RATEMANAGE2_SET, nullptr);
  if (r == 0) r = vorbis_encode_setup_init(&s.info);
  if (r != 0) {
    *error = "libvorbis refuses " + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz and " +
             std::to_string(bitsPerSecond) + " bit/s (" + std::to_string(r) + ")";
    vorbis_info_clear(&s.info);
    state_.reset();
    return false;
  }
  vorbis_comment_init(&s.comment);
  vorbis_analysis_init(&s.dsp, &s.info);
  vorbis_block_init(&s.dsp, &s.block);
  ogg_packet id, comment, setup;
  vorbis_analysis_headerout(&s.dsp, &s.comment, &id, &comment, &setup);
  headers_.clear();
  for (const ogg_packet* p : {&id, &comment, &setup}) headers_.emplace_back(p->packet, p->packet + p->bytes);
  open_ = true;
  channels_ = channels;
  lastGranule_ = 0;
  return true;
}

long VorbisStream::Flush(const PacketSink& sink) {
  State& s = *state_;
  while (vorbis_analysis_blockout(&s.dsp, &s.block) == 1) {
    vorbis_analysis(&s.block, nullptr);
    vorbis_bitrate_addblock(&s.block);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&s.dsp, &packet) == 1) {
      const int64_t first = std::min<int64_t>(lastGranule_, packet.granulepos);
      lastGranule_ = std::max<int64_t>(lastGranule_, packet.granulepos);
      const long r = sink(packet.packet, size_t(packet.bytes), first, lastGranule_);
      if (r < 0) return r;
    }
  }
  return 0;
}

long VorbisStream::Write(const int16_t* samples, long frames, const PacketSink& sink) {
  if (!open_ || frames <= 0) return 0;
  float** buffer = vorbis_analysis_buffer(&state_->dsp, int(frames));
  const int* order = kVorbisOrder[channels_ - 1];
  for (int c = 0; c < channels_; ++c) {
    const int16_t* in = samples + order[c];
    float* out = buffer[c];
    for (long i = 0; i < frames; ++i) out[i] = in[i * channels_] * kSampleScale;
  }
  vorbis_analysis_wrote(&state_->dsp, int(frames));
  return Flush(sink);
}

long VorbisStream::Finish(const PacketSink& sink) {
  if (!open_) return 0;
  vorbis_analysis_wrote(&state_->dsp, 0);
  return Flush(sink);
}

void VorbisStream::Close() {
  if (state_ && open_) {
    vorbis_block_clear(&state_->block);
    vorbis_dsp_clear(&state_->dsp);
    vorbis_comment_clear(&state_->comment);
    vorbis_info_clear(&state_->info);
  }
  state_.reset();
  open_ = false;
}
