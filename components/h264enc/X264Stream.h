// X264Stream: one libx264 encoding session, from open to close.
//
// Pictures are passed with their planes pointing into the caller's buffer: libx264 copies
// a picture into its own frame inside x264_encoder_encode, so the buffer may be reused as
// soon as Encode returns. libx264 runs its own frame and lookahead threads (one set per
// session, as many as the machine has cores) and hands packets back later than their
// pictures; Drain collects the rest at the end. Close ends the session, which is when a
// first pass finishes its statistics files (written under a temporary name until then).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "components/h264enc/H264EncoderSettings.h"
#include "components/videoenc/Yv12Layout.h"

struct x264_t;

class X264Stream {
 public:
  // One encoded picture: an Annex B access unit, its presentation time and whether it is
  // an IDR picture (parameter sets included).
  using PacketSink = std::function<HRESULT(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool idr)>;
  // libx264's own messages (warnings and errors), one line each, without newline.
  using LogSink = std::function<void(bool error, const char* line)>;

  X264Stream() = default;
  ~X264Stream() { Close(); }
  X264Stream(const X264Stream&) = delete;
  X264Stream& operator=(const X264Stream&) = delete;

  // Adjustments to the settings go to `notes`; a failure's reason to `error`.
  bool Open(const H264EncoderSettings& settings, int width, int height, REFERENCE_TIME frameDuration, LogSink log,
            std::vector<std::string>* notes, std::string* error);
  HRESULT Encode(const Yv12Planes& planes, REFERENCE_TIME pts, const PacketSink& sink);
  HRESULT Drain(const PacketSink& sink);
  void Close();
  bool IsOpen() const { return encoder_ != nullptr; }

 private:
  static void LogCallback(void* self, int level, const char* format, va_list args);
  HRESULT Collect(int size, const void* nals, const void* picture, const PacketSink& sink);

  x264_t* encoder_ = nullptr;
  H264EncoderSettings settings_;  // the parameters point into its statistics file name
  LogSink log_;
};
