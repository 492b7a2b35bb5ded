/*
 * Makes small H.264, VP8 and Vorbis streams in memory from a computed moving picture or a 440 Hz
 * tone. Each encoding function configures its library, feeds input in time order, and copies
 * finished packets out through a local lambda. It then flushes what the encoder still holds and
 * releases the library's state. Packet times are in 100 ns units, worked out from frame or sample
 * positions. A failed encoder setup is thrown as std::runtime_error.
 */
#include "tests/support/EncodedMedia.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <vorbis/vorbisenc.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <x264.h>
}

namespace orxtest {

namespace {

constexpr int64_t kSecond = 10000000;  // 100 ns units

// A picture that changes every frame (a moving gradient), so that P-frames carry data.
void FillPicture(uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int uvStride, int w, int h, int frame) {
  // Brightness grows by 1 per row, 2 per column and 5 per frame, wrapping at 256: row 10, column
  // 20, frame 3 gives 65. Rows are reached by stride because the encoder's planes may be padded.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[r * yStride + c] = uint8_t((r + c * 2 + frame * 5) & 0xFF);
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      // The colour planes have half the width and height. U stays within 128 to 159 and V within
      // 97 to 128.
      u[r * uvStride + c] = uint8_t(128 + ((r + frame) & 31));
      v[r * uvStride + c] = uint8_t(128 - ((c + frame) & 31));
    }
}

}  // namespace

std::vector<EncodedPacket> EncodeH264(int width, int height, int frames, int fps, int keyInterval) {
  x264_param_t p;
  if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0)
    throw std::runtime_error("x264: no default preset");
  p.i_width = width;
  p.i_height = height;
  p.i_csp = X264_CSP_I420;
  p.i_fps_num = uint32_t(fps);
  p.i_fps_den = 1;
  p.i_keyint_max = keyInterval;
  p.i_keyint_min = 1;
  p.i_scenecut_threshold = 0;  // key frames exactly every keyInterval frames
  // Without B-frames, packets come out in display order, so their times only rise.
  p.i_bframe = 0;
  // Stream headers are repeated before each key frame, so decoding can start at any of them.
  p.b_repeat_headers = 1;
  p.b_annexb = 1;
  p.i_threads = 1;
  p.i_log_level = X264_LOG_NONE;
  x264_t* enc = x264_encoder_open(&p);
  if (!enc) throw std::runtime_error("x264: cannot open the encoder");
  x264_picture_t in, out;
  x264_picture_alloc(&in, X264_CSP_I420, width, height);
  std::vector<EncodedPacket> packets;
  x264_nal_t* nals = nullptr;
  int count = 0;
  auto collect = [&](int bytes) {  // after x264_encoder_encode has set `nals`
    if (bytes <= 0) return;
    EncodedPacket pkt;
    pkt.data.assign(nals[0].p_payload, nals[0].p_payload + bytes);  // NALs are contiguous
    // i_pts is the frame number. Multiplying before dividing keeps the precision: frame 1 at 30
    // fps gives 333333.
    pkt.time = out.i_pts * kSecond / fps;
    pkt.sync = out.b_keyframe != 0;
    packets.push_back(std::move(pkt));
  };
  for (int f = 0; f < frames; ++f) {
    FillPicture(in.img.plane[0], in.img.i_stride[0], in.img.plane[1], in.img.plane[2], in.img.i_stride[1], width,
                height, f);
    in.i_pts = f;
    collect(x264_encoder_encode(enc, &nals, &count, &in, &out));
  }
  while (x264_encoder_delayed_frames(enc) > 0) collect(x264_encoder_encode(enc, &nals, &count, nullptr, &out));
  // Only `in` owns its planes; those of `out` belong to the encoder.
  x264_picture_clean(&in);
  x264_encoder_close(enc);
  return packets;
}

std::vector<EncodedPacket> EncodeVp8(int width, int height, int frames, int fps, int keyInterval) {
  vpx_codec_enc_cfg_t cfg;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
    throw std::runtime_error("vpx: no default configuration");
  cfg.g_w = unsigned(width);
  cfg.g_h = unsigned(height);
  cfg.g_timebase = {1, fps};
  cfg.rc_target_bitrate = 300;
  cfg.kf_mode = VPX_KF_AUTO;
  cfg.kf_min_dist = 0;
  cfg.kf_max_dist = unsigned(keyInterval);
  cfg.g_lag_in_frames = 0;
  cfg.g_threads = 1;
  vpx_codec_ctx_t codec;
  if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
    throw std::runtime_error("vpx: cannot open the encoder");
  vpx_image_t img;
  vpx_img_alloc(&img, VPX_IMG_FMT_I420, unsigned(width), unsigned(height), 16);
  std::vector<EncodedPacket> packets;
  auto drain = [&] {
    // A null iterator starts a new pass over the packets of the latest encode call. Their buffers
    // belong to the codec, so the bytes are copied.
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &it)) {
      if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      EncodedPacket e;
      const auto* b = static_cast<const uint8_t*>(pkt->data.frame.buf);
      e.data.assign(b, b + pkt->data.frame.sz);
      e.time = pkt->data.frame.pts * kSecond / fps;
      e.sync = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
      packets.push_back(std::move(e));
    }
  };
  for (int f = 0; f < frames; ++f) {
    FillPicture(img.planes[0], img.stride[0], img.planes[1], img.planes[2], img.stride[1], width, height, f);
    // With an interval of 10, frames 0, 10 and 20 are forced to be key frames. keyInterval must
    // not be zero, as it divides here.
    const vpx_enc_frame_flags_t flags = f % keyInterval == 0 ? VPX_EFLAG_FORCE_KF : 0;
    vpx_codec_encode(&codec, &img, f, 1, flags, VPX_DL_REALTIME);
    drain();
  }
  vpx_codec_encode(&codec, nullptr, -1, 1, 0, VPX_DL_REALTIME);
  drain();
  vpx_img_free(&img);
  vpx_codec_destroy(&codec);
  return packets;
}

std::vector<EncodedPacket> EncodeVorbis(int sampleRate, int channels, double seconds) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, sampleRate, 0.3f) != 0)
    throw std::runtime_error("vorbis: cannot set up the encoder");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  std::vector<EncodedPacket> packets;
  ogg_packet h[3];
  vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
  // The three header packets come first, at time 0, because a decoder needs them before any audio.
  for (auto& op : h) packets.push_back({std::vector<uint8_t>(op.packet, op.packet + op.bytes), 0, true});
  int64_t startSample = 0;
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        packets.push_back(
            {std::vector<uint8_t>(op.packet, op.packet + op.bytes), startSample * kSecond / sampleRate, true});
        // granulepos is the sample position where a packet ends, so it becomes the start of the
        // next one: 4410 at 44100 Hz puts the next packet at 1000000. A negative value means no
        // position and leaves the start unchanged.
        if (op.granulepos >= 0) startSample = op.granulepos;
      }
    }
  };
  const int total = int(seconds * sampleRate);
  constexpr int kChunk = 1024;  // samples handed to the encoder at a time
  for (int at = 0; at < total; at += kChunk) {
    const int n = std::min(kChunk, total - at);
    float** buf = vorbis_analysis_buffer(&vd, n);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i) buf[c][i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * (at + i) / sampleRate));
    vorbis_analysis_wrote(&vd, n);
    drain();
  }
  // Writing zero samples marks the end of the input, which lets the last blocks out.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  // The info structure is cleared last because the encoder state refers to it.
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return packets;
}

}  // namespace orxtest
