/*
 * Feeds libavformat from a byte view through a custom I/O context whose callbacks land in Read and
 * Seek. Open makes the I/O context first and the format context on top of it; the destructor
 * closes the format before the I/O context it reads through, also after an Open that failed
 * halfway. Both callbacks share position_, which stays between 0 and the size of the bytes.
 */
#include "components/postvideo/MemoryDemuxer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kIoBufferSize = 4096;  // libavformat's usual read size

int ReadCallback(void* opaque, uint8_t* buffer, int size) {
  return static_cast<MemoryDemuxer*>(opaque)->Read(buffer, size);
}

int64_t SeekCallback(void* opaque, int64_t offset, int whence) {
  return static_cast<MemoryDemuxer*>(opaque)->Seek(offset, whence);
}

}  // namespace

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

std::unique_ptr<MemoryDemuxer> MemoryDemuxer::Open(std::string_view bytes, const char* formats, std::string* error) {
  std::unique_ptr<MemoryDemuxer> self(new MemoryDemuxer);
  self->bytes_ = bytes;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (buffer)
    self->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, self.get(), &ReadCallback, nullptr, &SeekCallback);
  if (!self->io_) {
    // Without an I/O context nothing else owns the buffer; av_free accepts null when the buffer
    // itself could not be allocated.
    av_free(buffer);
    *error = "out of memory";
    return nullptr;
  }
  AVFormatContext* format = avformat_alloc_context();
  if (!format) {
    *error = "out of memory";
    return nullptr;
  }
  format->pb = self->io_;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", formats, 0);
  const int rc = avformat_open_input(&format, "", nullptr, &options);  // frees `format` on failure
  av_dict_free(&options);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return nullptr;
  }
  // Stored only after success: a failed open has already freed the context, and the destructor
  // then finds null.
  self->format_ = format;
  return self;
}

MemoryDemuxer::~MemoryDemuxer() {
  avformat_close_input(&format_);  // leaves the custom I/O context alone
  // libavformat may have replaced the buffer given in Open, so the one freed is the context's
  // current one.
  if (io_) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

int MemoryDemuxer::Read(uint8_t* buffer, int size) {
  const size_t left = bytes_.size() - position_;
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, size_t(size));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return int(n);
}

int64_t MemoryDemuxer::Seek(int64_t offset, int whence) {
  const int64_t size = int64_t(bytes_.size());
  if (whence == AVSEEK_SIZE) return size;
  int64_t target;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = int64_t(position_) + offset;
      break;
    case SEEK_END:
      target = size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // The end itself is a valid target; the next Read there reports end of file. Refusing anything
  // beyond it keeps the subtraction in Read from wrapping.
  if (target < 0 || target > size) return AVERROR(EINVAL);
  position_ = size_t(target);
  return target;
}
