/*
 * Turns text samples into ASS events and renders them onto pictures. Create opens the decoder
 * before libass, because the script header that libass starts with comes from the decoder.
 * AddPacket then decodes each sample and adds its events, and Draw renders from them. Flush
 * empties both but keeps them open for the samples that follow.
 */
#include "components/subrender/TextSubtitleStream.h"

#include "components/subrender/SubtitlePacket.h"

#include <cstring>

#include "components/postvideo/TextEncoding.h"

namespace {
constexpr int64_t kUntimedLineMs = 5000;  // how long a line without a stop time stays
}

std::unique_ptr<SubtitleStream> TextSubtitleStream::Create(const SubtitleCodec& codec, std::string* error) {
  std::unique_ptr<TextSubtitleStream> self(new TextSubtitleStream);
  self->decoder_ = SubtitleDecoder::Open(codec.codec, codec.privateData, kReferenceTimeBase, error);
  if (!self->decoder_) return nullptr;
  std::string header = self->decoder_->Header();
  if (header.empty()) {
    // An ASS stream without its script header: the events still name the standard style.
    std::unique_ptr<SubtitleDecoder> standard =
        SubtitleDecoder::Open(AV_CODEC_ID_SUBRIP, {}, kReferenceTimeBase, error);
    // Only the header of this second decoder is used; decoder_ still decodes the samples.
    if (standard) header = standard->Header();
  }
  self->libass_ = LibassSubtitles::Create(error);
  if (!self->libass_ || !self->libass_->StartStream(header, error)) return nullptr;
  return self;
}

void TextSubtitleStream::AddPacket(const uint8_t* data, size_t size, int64_t start, int64_t stop) {
  // Text in a legacy Chinese encoding (older files mux it as it was) is made UTF-8 first.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Declared outside the if because data may point into it until MakeSubtitlePacket has copied the
  // bytes. Bytes that cannot be converted go to the decoder as they came.
  std::optional<DecodedText> text;
  if (!IsValidUtf8(bytes) && (text = DecodeSubtitleText(bytes))) {
    data = reinterpret_cast<const uint8_t*>(text->utf8.data());
    size = text->utf8.size();
  }
  AVPacket* packet = MakeSubtitlePacket(data, size, start, stop);
  if (!packet) return;
  // Taken only now, so that converting and copying the text does not hold up Draw.
  std::lock_guard<std::mutex> hold(mutex_);
  AVSubtitle subtitle;
  if (decoder_->Decode(packet, &subtitle)) {
    const SubtitleSpan span = SpanOf(subtitle);
    // One sample can give several events, all with the same span. Without a duration, an event at
    // 12000 ms stays until 17000 ms.
    for (unsigned i = 0; i < subtitle.num_rects; ++i)
      if (subtitle.rects[i]->type == SUBTITLE_ASS && subtitle.rects[i]->ass)
        libass_->AddEvent(
            {subtitle.rects[i]->ass, span.startMs, span.durationMs > 0 ? span.durationMs : kUntimedLineMs});
    avsubtitle_free(&subtitle);
  }
  av_packet_free(&packet);
}

void TextSubtitleStream::Flush() {
  std::lock_guard<std::mutex> hold(mutex_);
  decoder_->Flush();
  libass_->FlushEvents();
}

bool TextSubtitleStream::Draw(const YV12Picture& picture, int64_t time) {
  std::lock_guard<std::mutex> hold(mutex_);
  // From 100 ns units to milliseconds: 12,345,678 becomes 1234.
  return libass_->Render(picture, time / 10000);
}
