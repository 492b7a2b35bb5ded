// VpxStream: one libvpx VP8 encoding session, from open to close.
//
// Pictures are passed with their planes pointing into the caller's buffer; libvpx copies a
// picture into its lookahead queue during vpx_codec_encode. libvpx encodes rows of
// macroblocks on as many threads as the settings say (one per core by default) and packs
// the token partitions in parallel. One pass without lookahead: each picture gives its
// packet at once (Drain finds nothing left but is asked all the same) and every packet is
// a shown frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "components/videoenc/Yv12Layout.h"
#include "components/vp8enc/IVp8EncoderSettings.h"

class VpxStream {
 public:
  // One packet: one VP8 frame, its presentation time, key frame or not.
  using PacketSink = std::function<HRESULT(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool key)>;

  VpxStream();
  ~VpxStream();
  VpxStream(const VpxStream&) = delete;
  VpxStream& operator=(const VpxStream&) = delete;

  // `settings` must be clamped already. A failure's reason goes to `error`.
  bool Open(const Vp8EncoderSettingsRecord& settings, int width, int height, REFERENCE_TIME frameDuration,
            std::string* error);
  HRESULT Encode(const Yv12Planes& planes, REFERENCE_TIME pts, const PacketSink& sink, std::string* error);
  HRESULT Drain(const PacketSink& sink, std::string* error);
  void Close();
  bool IsOpen() const { return context_ != nullptr; }

 private:
  HRESULT Collect(const PacketSink& sink);

  struct Context;
  std::unique_ptr<Context> context_;
  int width_ = 0, height_ = 0;
  REFERENCE_TIME frameDuration_ = 0;
  unsigned long deadline_ = 0;
};
