/*
 * Parse opens the text as an in-memory file, builds a decoder for its one stream and collects the
 * ASS lines of each decoded packet as events. The header is taken from the decoder before the
 * first packet is read. Packets that yield no subtitle are skipped, and the parse fails at the end
 * only if the header or the event list is empty.
 */
#include "components/postvideo/SubtitleDocument.h"

#include <memory>

#include "components/postvideo/MemoryDemuxer.h"
#include "components/postvideo/SubtitleDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
// The readers a subtitle file may be opened with.
constexpr const char* kFormats = "srt,ass,sami";
}  // namespace

std::optional<SubtitleDocument> SubtitleDocument::Parse(std::string_view utf8, std::string* error) {
  std::unique_ptr<MemoryDemuxer> demuxer = MemoryDemuxer::Open(utf8, kFormats, error);
  if (!demuxer) {
    *error = "not a SubRip, ASS/SSA or SAMI file (" + *error + ")";
    return std::nullopt;
  }
  AVFormatContext* format = demuxer->Format();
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
  // End of file and a read error both end the loop, so events gathered before an error are kept.
  while (av_read_frame(format, packet) >= 0) {
    AVSubtitle subtitle;
    if (decoder->Decode(packet, &subtitle)) {
      const SubtitleSpan span = SpanOf(subtitle);
      // Rectangles of one packet share its span but become separate events.
      for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects[i];
        if (rect->type == SUBTITLE_ASS && rect->ass)
          document.events.push_back({rect->ass, span.startMs, span.durationMs});
      }
      // Each line has been copied into its event's string by now, so the rectangles can go.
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
