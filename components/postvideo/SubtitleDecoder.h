// SubtitleDecoder: one libavcodec subtitle decoder. Text codecs (SubRip, ASS/SSA, SAMI,
// plain text) give ASS event lines and an ASS script header; bitmap codecs (DVD, PGS, DVB)
// give palettised rectangles. Used for subtitle files and for the subtitle streams of a
// source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

class SubtitleDecoder {
 public:
  // Opens a decoder for `params` (codec id and extradata are used); `timeBase` is the unit
  // of the packets' times. Null with *error set when the codec is not a subtitle codec or
  // cannot be opened.
  static std::unique_ptr<SubtitleDecoder> Open(const AVCodecParameters& params, AVRational timeBase,
                                               std::string* error);
  // The same for a codec id and its private data.
  static std::unique_ptr<SubtitleDecoder> Open(AVCodecID codec, std::string_view extradata, AVRational timeBase,
                                               std::string* error);
  ~SubtitleDecoder();
  SubtitleDecoder(const SubtitleDecoder&) = delete;
  SubtitleDecoder& operator=(const SubtitleDecoder&) = delete;

  // The ASS script header the decoder's events belong to (text codecs).
  std::string Header() const;
  // Decodes one packet. true with `*subtitle` filled (free it with avsubtitle_free) when a
  // subtitle came out; false when none did or the packet was refused.
  bool Decode(AVPacket* packet, AVSubtitle* subtitle);
  void Flush();
  const AVCodecContext* Context() const { return context_; }

 private:
  SubtitleDecoder() = default;
  AVCodecContext* context_ = nullptr;
};

// Start and duration in milliseconds of a decoded subtitle (pts in AV_TIME_BASE units plus
// its display times).
struct SubtitleSpan {
  int64_t startMs = 0;
  int64_t durationMs = 0;
};
SubtitleSpan SpanOf(const AVSubtitle& subtitle);
