/*
 * Feeds libavformat from a ByteSource through its own read and seek callbacks, and turns packets,
 * errors and times into the splitter's results and 100 ns units. Open builds the I/O context, then
 * the format context on top of it; Read asks for a packet, which may call back into ReadCallback
 * and SeekCallback, and these move the shared position_. ReadCallback leaves readFailed_ set so
 * that Read can tell a failing source from damaged data or a plain end. Open has to succeed before
 * Read or a Seek beyond 0, while a Seek to 0 can open the container itself.
 */
#include "components/splitter/Demuxer.h"

#include "platform/kernel/Diagnostics.h"

#include <climits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kIoBufferBytes = 64 * 1024;  // see the header
constexpr AVRational kUnits100ns{1, 10000000};
// Consecutive failed reads at one spot after which the data is taken as unreadable. A
// demuxer that resynchronises returns a few errors in a row on damaged data and then goes
// on; one that cannot go on would repeat its error for ever.
constexpr int kMaxConsecutiveErrors = 64;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

Demuxer::Demuxer(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

Demuxer::~Demuxer() { Close(); }

// The format context goes first because it still refers to io_; libavformat leaves a custom I/O
// context to its owner. The buffer is freed through io_->buffer, since libavformat may have
// replaced the one Open allocated. Each part is tested, so this also clears up after an Open that
// failed halfway.
void Demuxer::Close() {
  if (context_) avformat_close_input(&context_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  position_ = 0;
}

int Demuxer::ReadCallback(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<Demuxer*>(opaque);
  if (self->interrupted_) return AVERROR_EXIT;
  const int got = self->source_->Read(self->position_, buffer, size);
  // An empty read before openedSize_ means the source shrank: opened at 1000 bytes, it is a
  // failure at 600 and the end at 1000. With an unknown size (-1) the comparison is false, so an
  // empty read counts as the end.
  if (got < 0 || (got == 0 && self->position_ < self->openedSize_)) {
    self->readFailed_ = true;
    return AVERROR(EIO);
  }
  if (got == 0) return AVERROR_EOF;
  self->position_ += got;
  return got;
}

int64_t Demuxer::SeekCallback(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<Demuxer*>(opaque);
  const int64_t size = self->source_->Size();
  // AVSEEK_FORCE is a flag added to whence, so it is masked off before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size >= 0 ? size : AVERROR(ENOSYS);
    case SEEK_SET:
      break;
    case SEEK_CUR:
      // The sum replaces offset, so relative seeks reach the check below as absolute positions.
      if (__builtin_add_overflow(offset, self->position_, &offset)) return AVERROR(EINVAL);
      break;
    case SEEK_END:
      if (size < 0 || __builtin_add_overflow(offset, size, &offset)) return AVERROR(EINVAL);
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  self->position_ = offset;
  return offset;
}

int Demuxer::InterruptCallback(void* opaque) { return static_cast<Demuxer*>(opaque)->interrupted_ ? 1 : 0; }

bool Demuxer::Open(std::string& error) {
  Close();
  atStart_ = true;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) return (error = "out of memory", false);
  io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &Demuxer::ReadCallback, nullptr, &Demuxer::SeekCallback);
  if (!io_) {
    // No I/O context exists to own the buffer yet, so Close would not find it.
    av_free(buffer);
    return (error = "out of memory", false);
  }
  context_ = avformat_alloc_context();
  if (!context_) return (error = "out of memory", false);
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  context_->interrupt_callback = AVIOInterruptCB{&Demuxer::InterruptCallback, this};
  // Both are set before avformat_open_input, which already reads through ReadCallback.
  openedSize_ = source_->Size();
  readFailed_ = false;
  int rc = avformat_open_input(&context_, nullptr, nullptr, nullptr);
  if (rc < 0) {
    context_ = nullptr;  // freed by the failed open
    error = "not a container this splitter reads (" + AvError(rc) + ")";
    return false;
  }
  // Streams whose parameters stayed unknown are refused one by one when pins are made; the
  // file fails only when nothing at all was found.
  rc = avformat_find_stream_info(context_, nullptr);
  if (rc < 0 && context_->nb_streams == 0) {
    error = "cannot read the stream information (" + AvError(rc) + ")";
    return false;
  }
  formatName_ = context_->iformat && context_->iformat->name ? context_->iformat->name : "";
  startTime_ = 0;
  if (context_->start_time != AV_NOPTS_VALUE && context_->start_time > 0) {
    const int64_t t = av_rescale_q(context_->start_time, AVRational{1, AV_TIME_BASE}, kUnits100ns);
    if (t > 0 && t != AV_NOPTS_VALUE) startTime_ = t;
  }
  return true;
}

int Demuxer::StreamCount() const { return context_ ? int(context_->nb_streams) : 0; }

const AVStream& Demuxer::Stream(int index) const { return *context_->streams[index]; }

REFERENCE_TIME Demuxer::Duration() const {
  if (!context_) return 0;
  if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0) {
    const int64_t d = av_rescale_q(context_->duration, AVRational{1, AV_TIME_BASE}, kUnits100ns);
    if (d > 0 && d != AV_NOPTS_VALUE) return d;
  }
  // Without a container duration the longest stream counts, each converted from its own time base:
  // 450000 ticks of 1/90000 s give 50000000 units, 5 s.
  REFERENCE_TIME longest = 0;
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const AVStream* s = context_->streams[i];
    if (s->duration == AV_NOPTS_VALUE || s->duration <= 0 || s->time_base.num <= 0 || s->time_base.den <= 0) continue;
    const int64_t d = av_rescale_q(s->duration, s->time_base, kUnits100ns);
    if (d > longest && d != AV_NOPTS_VALUE) longest = d;
  }
  return longest;
}

Demuxer::Result Demuxer::Read(AVPacket* packet, std::string& error) {
  if (!context_) return (error = "not open", Result::Error);
  for (int errors = 0;;) {
    av_packet_unref(packet);
    const int rc = av_read_frame(context_, packet);
    if (rc >= 0) {
      atStart_ = false;
      return Result::Packet;
    }
    if (interrupted_ || rc == AVERROR_EXIT) return Result::Interrupted;
    // Tested before the end of file, because libavformat may report a failed read as an ordinary
    // end.
    if (readFailed_) {
      error = "the source cannot be read at byte " + std::to_string(position_) +
              (openedSize_ >= 0 ? " of " + std::to_string(openedSize_) : std::string()) + " (" + AvError(rc) + ")";
      return Result::ReadError;
    }
    if (rc == AVERROR_EOF) return Result::End;
    if (context_->pb && avio_feof(context_->pb)) {
      Diag(DiagSeverity::Warning,
           "%s: the data ends in the middle of a packet at byte %lld (%s): the file is cut "
           "short; its end is the end of the streams",
           SourceName().c_str(), static_cast<long long>(position_), AvError(rc).c_str());
      return Result::End;
    }
    // An I/O error ends the loop at once; other errors are retried, and the count starts afresh
    // with each call.
    if (rc == AVERROR(EIO) || ++errors >= kMaxConsecutiveErrors) {
      error = "read failed at byte " + std::to_string(position_) + " (" + AvError(rc) + ")";
      return Result::Error;
    }
  }
}

bool Demuxer::Seek(REFERENCE_TIME time, std::string& error) {
  if (time <= 0) {
    if (atStart_ && context_) return true;
    return Open(error);
  }
  if (!context_) return (error = "not open", false);
  // Times here start at 0 while the container's may not, so its start is added back: 30000000
  // units become 3000000 µs, and with a start of 500000 the target is 3500000.
  int64_t target = av_rescale_q(time, kUnits100ns, AVRational{1, AV_TIME_BASE});
  if (context_->start_time != AV_NOPTS_VALUE && context_->start_time > 0 &&
      __builtin_add_overflow(target, context_->start_time, &target))
    return (error = "seek position out of range", false);
  // The target is also the upper bound, so the seek may land earlier but not later.
  const int rc = avformat_seek_file(context_, -1, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) return (error = "seek failed (" + AvError(rc) + ")", false);
  atStart_ = false;
  return true;
}
