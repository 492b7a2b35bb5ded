#include "components/h264enc/X264Stream.h"

#include <unistd.h>
#include <x264.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/com/HResult.h"

void X264Stream::LogCallback(void* self, int level, const char* format, va_list args) {
  auto* stream = static_cast<X264Stream*>(self);
  if (level > X264_LOG_WARNING || !stream->log_) return;
  char line[512];
  std::vsnprintf(line, sizeof(line), format, args);
  const size_t n = std::strlen(line);
  if (n && line[n - 1] == '\n') line[n - 1] = '\0';
  stream->log_(level == X264_LOG_ERROR, line);
}

namespace {

// libx264 leaves memory behind when it cannot open its statistics files, and says less about
// why: both are checked before it opens.
bool StatsFilesUsable(const x264_param_t& param, std::string* error) {
  if (param.rc.b_stat_read && access(param.rc.psz_stat_in, R_OK) != 0) {
    *error =
        std::string("the statistics file \"") + param.rc.psz_stat_in + "\" cannot be read: " + std::strerror(errno);
    return false;
  }
  if (param.rc.b_stat_write) {
    std::string folder = std::filesystem::path(param.rc.psz_stat_out).parent_path().string();
    if (folder.empty()) folder = ".";
    if (access(folder.c_str(), W_OK) != 0) {
      *error = "the statistics file cannot be written into \"" + folder + "\": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

bool X264Stream::Open(const H264EncoderSettings& settings, int width, int height, REFERENCE_TIME frameDuration,
                      LogSink log, std::vector<std::string>* notes, std::string* error) {
  Close();
  settings_ = settings;
  log_ = std::move(log);
  x264_param_t param;
  if (!FillX264Params(settings_, width, height, frameDuration, &param, notes)) {
    *error = std::string("libx264 refuses the preset ") + X264PresetName(settings_.speed);
    return false;
  }
  if (!StatsFilesUsable(param, error)) return false;
  param.pf_log = &X264Stream::LogCallback;
  param.p_log_private = this;
  param.i_log_level = X264_LOG_WARNING;
  encoder_ = x264_encoder_open(&param);
  if (!encoder_) {
    *error = "x264_encoder_open failed for " + std::to_string(width) + "x" + std::to_string(height) +
             (settings_.pass != kH264SinglePass
                  ? " (pass " + std::to_string(settings_.pass) + ", statistics file \"" + settings_.statsFile + "\")"
                  : std::string());
    return false;
  }
  return true;
}

HRESULT X264Stream::Collect(int size, const void* nals, const void* picture, const PacketSink& sink) {
  if (size < 0) return E_FAIL;
  if (size == 0) return S_OK;
  // The NAL units of one picture lie back to back in the library's buffer.
  const auto* first = static_cast<const x264_nal_t*>(nals);
  const auto* out = static_cast<const x264_picture_t*>(picture);
  return sink(first->p_payload, size_t(size), out->i_pts, out->b_keyframe != 0);
}

// The planes point into the upstream sample: no copy on this side. libx264 copies every
// picture into a frame of its own (padded for motion search) inside x264_encoder_encode,
// whatever the input, as it does under any other caller. Measured (1280x720, preset medium,
// 50 pictures, one thread, alternated, medians of 3): 64-byte aligned rows with a padded
// stride and odd addresses with odd strides cost the same within noise (odd/aligned 0.97 at
// load average 25 on 8 cores), so the input layout is not where extra encoder time goes;
// the post-video filter delivers aligned, padded rows anyway.
HRESULT X264Stream::Encode(const Yv12Planes& planes, REFERENCE_TIME pts, const PacketSink& sink) {
  x264_picture_t in;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  for (int k = 0; k < 3; ++k) {
    in.img.plane[k] = const_cast<uint8_t*>(planes.plane[k]);  // read only: the library copies
    in.img.i_stride[k] = planes.stride[k];
  }
  in.i_pts = pts;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  const int size = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
  return Collect(size, nals, &out, sink);
}

HRESULT X264Stream::Drain(const PacketSink& sink) {
  while (encoder_ && x264_encoder_delayed_frames(encoder_) > 0) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder_, &nals, &count, nullptr, &out);
    const HRESULT hr = Collect(size, nals, &out, sink);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void X264Stream::Close() {
  if (encoder_) x264_encoder_close(encoder_);
  encoder_ = nullptr;
}
