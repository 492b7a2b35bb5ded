// MemoryDemuxer: libavformat reading bytes held in memory, allowed to use only the readers
// named (a format whitelist), so that a file that only looks like another format (a
// playlist, a concatenation list) can never make libavformat open other files. The input
// is seekable, as the image readers need to learn its size.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct AVFormatContext;
struct AVIOContext;

class MemoryDemuxer {
 public:
  // `bytes` must outlive the demuxer. Null with *error when no allowed reader takes them.
  static std::unique_ptr<MemoryDemuxer> Open(std::string_view bytes, const char* formats, std::string* error);
  ~MemoryDemuxer();
  MemoryDemuxer(const MemoryDemuxer&) = delete;
  MemoryDemuxer& operator=(const MemoryDemuxer&) = delete;

  AVFormatContext* Format() const { return format_; }

  // Used by libavformat's callbacks.
  int Read(uint8_t* buffer, int size);
  int64_t Seek(int64_t offset, int whence);

 private:
  MemoryDemuxer() = default;

  std::string_view bytes_;
  size_t position_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
};

// libavformat's text of an error code.
std::string AvErrorText(int code);
