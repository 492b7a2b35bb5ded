// TextSubtitleStream: a text subtitle stream (SubRip text, SSA/ASS events, plain text)
// decoded into ASS events by libavcodec and drawn by libass with the stream's own styles.
// A sample that is not UTF-8 is read as GB18030 or Big5 (TextEncoding.h) when it can be.
//
// Lock: mutex_ guards the decoder and libass (pin thread adds, video thread draws).
#pragma once

#include <mutex>

#include "components/postvideo/LibassSubtitles.h"
#include "components/postvideo/SubtitleDecoder.h"
#include "components/subrender/SubtitleCodec.h"
#include "components/subrender/SubtitleStream.h"

class TextSubtitleStream final : public SubtitleStream {
 public:
  static std::unique_ptr<SubtitleStream> Create(const SubtitleCodec& codec, std::string* error);

  void AddPacket(const uint8_t* data, size_t size, int64_t start, int64_t stop) override;
  void Flush() override;
  bool Draw(const YV12Picture& picture, int64_t time) override;

 private:
  TextSubtitleStream() = default;

  std::mutex mutex_;
  std::unique_ptr<SubtitleDecoder> decoder_;
  std::unique_ptr<LibassSubtitles> libass_;
};
