#include "components/vp8enc/VpxStream.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

#include "platform/com/HResult.h"
#include "platform/kernel/CpuBudget.h"

struct VpxStream::Context {
  vpx_codec_ctx_t codec{};
};

namespace {

// libvpx's cpu-used per speed (0 best .. 2 fastest), all in good-quality mode.
constexpr int kCpuUsed[] = {0, 2, 4};

// libvpx's row threads wait for the row above by spinning (sched_yield in a loop), so a
// thread more than the CPUs it can run on burns the CPU of the thread it waits for: 8 s of
// 720p took 14.7 s with 8 threads on a machine at load 8, 3.2 s with 4 and 4.3 s with 2.
// Hence: never more than the task's share of the CPUs (ThreadBudget), never more than 4
// (beyond that the rows of 720p to 1080p give little to share and the spinning grows),
// and no more than one per four rows of macroblocks on small pictures.
constexpr unsigned kMaxUsefulThreads = 4;

unsigned DefaultThreads(int height) {
  constexpr int kMacroblock = 16;
  constexpr int kRowsPerThread = 4;
  const unsigned byRows = unsigned(std::max(1, (height + kMacroblock - 1) / kMacroblock / kRowsPerThread));
  return std::max(1u, std::min({unsigned(ThreadBudget()), kMaxUsefulThreads, byRows}));
}

std::string CodecError(vpx_codec_ctx_t* codec, const char* call) {
  std::string text = std::string(call) + ": " + vpx_codec_error(codec);
  if (const char* detail = vpx_codec_error_detail(codec)) text += std::string(" (") + detail + ")";
  return text;
}

}  // namespace

VpxStream::VpxStream() = default;
VpxStream::~VpxStream() { Close(); }

bool VpxStream::Open(const Vp8EncoderSettingsRecord& s, int width, int height, REFERENCE_TIME frameDuration,
                     std::string* error) {
  Close();
  vpx_codec_enc_cfg_t cfg;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
    *error = "vpx_codec_enc_config_default failed";
    return false;
  }
  cfg.g_w = unsigned(width);
  cfg.g_h = unsigned(height);
  cfg.g_timebase = {1, 10000000};  // the graph's 100 ns units
  cfg.g_threads = s.threads > 0 ? std::min(unsigned(s.threads), unsigned(ThreadBudget())) : DefaultThreads(height);
  cfg.g_lag_in_frames = 0;
  cfg.g_pass = VPX_RC_ONE_PASS;
  cfg.rc_end_usage = VPX_VBR;
  cfg.rc_target_bitrate = unsigned(s.bitrateKbps);
  cfg.rc_min_quantizer = unsigned(s.minQuantizer);
  cfg.rc_max_quantizer = unsigned(s.maxQuantizer);
  cfg.kf_mode = VPX_KF_AUTO;
  cfg.kf_min_dist = 0;
  cfg.kf_max_dist = unsigned(s.keyFrameInterval);

  auto context = std::make_unique<Context>();
  if (vpx_codec_enc_init(&context->codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
    *error = CodecError(&context->codec, "vpx_codec_enc_init");
    return false;
  }
  context_ = std::move(context);
  vpx_codec_ctx_t* codec = &context_->codec;
  if (vpx_codec_control(codec, VP8E_SET_CPUUSED, kCpuUsed[s.speed]) != VPX_CODEC_OK ||
      vpx_codec_control(codec, VP8E_SET_TOKEN_PARTITIONS, s.tokenPartitions) != VPX_CODEC_OK) {
    *error = CodecError(codec, "vpx_codec_control");
    Close();
    return false;
  }
  width_ = width;
  height_ = height;
  frameDuration_ = frameDuration;
  deadline_ = VPX_DL_GOOD_QUALITY;
  return true;
}

HRESULT VpxStream::Collect(const PacketSink& sink) {
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&context_->codec, &iter)) {
    if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const auto& f = pkt->data.frame;
    const HRESULT hr = sink(static_cast<const uint8_t*>(f.buf), f.sz, f.pts, (f.flags & VPX_FRAME_IS_KEY) != 0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT VpxStream::Encode(const Yv12Planes& planes, REFERENCE_TIME pts, const PacketSink& sink, std::string* error) {
  vpx_image_t image;
  // Wrapped around the first plane, then pointed at each plane where it lies.
  if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, unsigned(width_), unsigned(height_), 1,
                    const_cast<uint8_t*>(planes.plane[0]))) {
    *error = "vpx_img_wrap failed";
    return E_FAIL;
  }
  const int order[3] = {VPX_PLANE_Y, VPX_PLANE_U, VPX_PLANE_V};
  for (int k = 0; k < 3; ++k) {
    image.planes[order[k]] = const_cast<uint8_t*>(planes.plane[k]);  // read only: libvpx copies
    image.stride[order[k]] = planes.stride[k];
  }
  if (vpx_codec_encode(&context_->codec, &image, pts, static_cast<unsigned long>(frameDuration_), 0, deadline_) !=
      VPX_CODEC_OK) {
    *error = CodecError(&context_->codec, "vpx_codec_encode");
    return E_FAIL;
  }
  return Collect(sink);
}

HRESULT VpxStream::Drain(const PacketSink& sink, std::string* error) {
  if (!context_) return S_OK;
  // Each call without a picture releases what the lookahead holds; libvpx answers with no
  // packet once it is empty.
  for (;;) {
    if (vpx_codec_encode(&context_->codec, nullptr, -1, 1, 0, deadline_) != VPX_CODEC_OK) {
      *error = CodecError(&context_->codec, "vpx_codec_encode (drain)");
      return E_FAIL;
    }
    bool any = false;
    const HRESULT hr = Collect([&](auto... a) {
      any = true;
      return sink(a...);
    });
    if (FAILED(hr)) return hr;
    if (!any) return S_OK;
  }
}

void VpxStream::Close() {
  if (context_) vpx_codec_destroy(&context_->codec);
  context_.reset();
}
