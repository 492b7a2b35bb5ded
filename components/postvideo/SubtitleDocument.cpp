#include "components/postvideo/SubtitleDocument.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "components/postvideo/SubtitleDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The readers a subtitle file may be opened with.
constexpr const char* kFormats = "srt,ass,sami";
constexpr int kIoBufferSize = 4096;  // libavformat's usual probe/read chunk

struct MemoryReader {
  std::string_view data;
  size_t position = 0;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  const size_t left = reader->data.size() - reader->position;
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, size_t(size));
  std::memcpy(buffer, reader->data.data() + reader->position, n);
  reader->position += n;
  return int(n);
}

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct IoCloser {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

std::string AvError(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof(text));
  return text;
}

}  // namespace

std::optional<SubtitleDocument> SubtitleDocument::Parse(std::string_view utf8, std::string* error) {
  MemoryReader reader{utf8};
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) {
    *error = "out of memory";
    return std::nullopt;
  }
  std::unique_ptr<AVIOContext, IoCloser> io(
      avio_alloc_context(buffer, kIoBufferSize, 0, &reader, &ReadPacket, nullptr, nullptr));
  if (!io) {
    av_free(buffer);
    *error = "out of memory";
    return std::nullopt;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    *error = "out of memory";
    return std::nullopt;
  }
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  const int rc = avformat_open_input(&raw, "", nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {  // avformat_open_input frees the context on failure
    *error = "not a SubRip, ASS/SSA or SAMI file (" + AvError(rc) + ")";
    return std::nullopt;
  }
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  if (format->nb_streams != 1 || format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    *error = "the file holds no single subtitle stream";
    return std::nullopt;
  }
  AVStream* stream = format->streams[0];
  std::unique_ptr<SubtitleDecoder> decoder = SubtitleDecoder::Open(*stream->codecpar, stream->time_base, error);
  if (!decoder) return std::nullopt;

  SubtitleDocument document;
  document.header = decoder->Header();
  AVPacket* packet = av_packet_alloc();
  if (!packet) {
    *error = "out of memory";
    return std::nullopt;
  }
  while (av_read_frame(format.get(), packet) >= 0) {
    AVSubtitle subtitle;
    if (decoder->Decode(packet, &subtitle)) {
      const SubtitleSpan span = SpanOf(subtitle);
      for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects[i];
        if (rect->type == SUBTITLE_ASS && rect->ass)
          document.events.push_back({rect->ass, span.startMs, span.durationMs});
      }
      avsubtitle_free(&subtitle);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (document.header.empty() || document.events.empty()) {
    *error = "no subtitle line could be read";
    return std::nullopt;
  }
  return document;
}
