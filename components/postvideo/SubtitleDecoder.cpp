/*
 * Opening builds a libavcodec context from a codec id and private data, Decode turns packets into
 * AVSubtitle structures, and SpanOf reduces their times to milliseconds. The Open taking stream
 * parameters only unpacks them for the other one. The object owns its context from allocation on,
 * so every early return there releases it through the destructor.
 */
#include "components/postvideo/SubtitleDecoder.h"

#include <cstring>
#include <limits>

std::unique_ptr<SubtitleDecoder> SubtitleDecoder::Open(const AVCodecParameters& params, AVRational timeBase,
                                                       std::string* error) {
  // A null pointer or a size of 0 or less becomes an empty view, and the other Open then allocates
  // no extradata.
  return Open(params.codec_id,
              std::string_view(reinterpret_cast<const char*>(params.extradata),
                               params.extradata && params.extradata_size > 0 ? size_t(params.extradata_size) : 0),
              timeBase, error);
}

std::unique_ptr<SubtitleDecoder> SubtitleDecoder::Open(AVCodecID codec, std::string_view extradata, AVRational timeBase,
                                                       std::string* error) {
  const AVCodec* decoder = avcodec_find_decoder(codec);
  if (!decoder || decoder->type != AVMEDIA_TYPE_SUBTITLE) {
    *error = std::string("no subtitle decoder for codec ") + avcodec_get_name(codec);
    return nullptr;
  }
  std::unique_ptr<SubtitleDecoder> self(new SubtitleDecoder);
  self->context_ = avcodec_alloc_context3(decoder);
  if (!self->context_) {
    *error = "out of memory";
    return nullptr;
  }
  if (!extradata.empty()) {
    // extradata_size is an int, and the size with its padding must stay in that range too.
    if (extradata.size() > size_t(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
      *error = "codec private data too large";
      return nullptr;
    }
    // libavcodec may read past the end of the data, hence the zeroed padding. The buffer comes
    // from libavutil's allocator because avcodec_free_context frees it along with the context.
    self->context_->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!self->context_->extradata) {
      *error = "out of memory";
      return nullptr;
    }
    std::memcpy(self->context_->extradata, extradata.data(), extradata.size());
    self->context_->extradata_size = int(extradata.size());
  }
  // Lets libavcodec convert packet times to AV_TIME_BASE units, which SpanOf relies on.
  self->context_->pkt_timebase = timeBase;
  const int rc = avcodec_open2(self->context_, decoder, nullptr);
  if (rc < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof(text));
    *error = std::string("cannot open the ") + decoder->name + " decoder: " + text;
    return nullptr;
  }
  return self;
}

SubtitleDecoder::~SubtitleDecoder() { avcodec_free_context(&context_); }

std::string SubtitleDecoder::Header() const {
  if (!context_->subtitle_header || context_->subtitle_header_size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(context_->subtitle_header), size_t(context_->subtitle_header_size));
}

bool SubtitleDecoder::Decode(AVPacket* packet, AVSubtitle* subtitle) {
  int got = 0;
  std::memset(subtitle, 0, sizeof(*subtitle));
  // Frees whatever came out alongside an error, so after false the caller has nothing to free.
  if (avcodec_decode_subtitle2(context_, subtitle, &got, packet) < 0 || !got) {
    if (got) avsubtitle_free(subtitle);
    return false;
  }
  return true;
}

void SubtitleDecoder::Flush() { avcodec_flush_buffers(context_); }

SubtitleSpan SpanOf(const AVSubtitle& subtitle) {
  SubtitleSpan span;
  const int64_t pts = subtitle.pts == AV_NOPTS_VALUE ? 0 : subtitle.pts;
  // For example, pts 2500000 with display times 100 and 1600 starts at 2600 ms and lasts 1500 ms.
  // A missing pts counts as 0, and an end not after the start gives duration 0.
  span.startMs = av_rescale_q(pts, AV_TIME_BASE_Q, AVRational{1, 1000}) + subtitle.start_display_time;
  span.durationMs = subtitle.end_display_time > subtitle.start_display_time
                        ? int64_t(subtitle.end_display_time) - subtitle.start_display_time
                        : 0;
  return span;
}
