// Demuxer: libavformat's demuxer over a ByteSource, for one splitter.
//
// The AVIOContext reads through the ByteSource at the position it keeps itself (64 KiB
// buffer: large enough that a packet of a few hundred kilobytes costs a handful of reads,
// small enough to keep probing of a short file cheap). Reads stop promptly when the owner
// raises the interrupt flag (seek, stop): libavformat polls it between reads, also inside
// long resynchronisations on damaged data.
//
// End of data in the middle of the file (a truncated file: the demuxer finds a packet cut
// short at the end) is the end of the stream, with a warning. A read that fails, or finds
// the file shorter than it was when opened (cut while the run reads it), is a ReadError:
// what is delivered so far is not the whole source.
//
// Not thread-safe: one thread at a time (the splitter's reading thread while it runs, the
// control thread otherwise).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "components/splitter/ByteSource.h"
#include "platform/kernel/WinTypes.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

class Demuxer {
 public:
  explicit Demuxer(std::shared_ptr<ByteSource> source);
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // Opens the container and reads its stream information; false with `error` set.
  bool Open(std::string& error);
  int StreamCount() const;
  const AVStream& Stream(int index) const;
  // The container's duration in 100 ns (0 when unknown) and the presentation time its
  // first packet carries (subtracted from every packet time so that streams start near 0).
  REFERENCE_TIME Duration() const;
  REFERENCE_TIME StartTime() const { return startTime_; }
  const std::string& FormatName() const { return formatName_; }
  const std::string& SourceName() const { return source_->Name(); }

  enum class Result { Packet, End, Error, ReadError, Interrupted };
  // The next packet into `packet` (unreferenced first); `error` says why on Error.
  Result Read(AVPacket* packet, std::string& error);
  // Positions the next Read at or before `time` (100 ns from the stream start). Position 0
  // reopens the container: a container seek may land on a later key frame or skip what
  // comes before the first index entry, a fresh open delivers exactly what the first run
  // did. False with `error` set.
  bool Seek(REFERENCE_TIME time, std::string& error);
  // True until the first packet is read after an open.
  bool AtStart() const { return atStart_; }

  // Raised by the owner to end a blocked or long Read; lowered before the next one.
  void SetInterrupted(bool interrupted) { interrupted_ = interrupted; }

 private:
  static int ReadCallback(void* opaque, uint8_t* buffer, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
  static int InterruptCallback(void* opaque);
  void Close();

  std::shared_ptr<ByteSource> source_;
  AVFormatContext* context_ = nullptr;
  AVIOContext* io_ = nullptr;
  int64_t position_ = 0;     // the AVIOContext's read position in the source
  int64_t openedSize_ = -1;  // the source's size when opened; -1 unknown
  bool readFailed_ = false;  // the source failed a read, or shrank below openedSize_
  REFERENCE_TIME startTime_ = 0;
  std::string formatName_;
  bool atStart_ = true;
  std::atomic<bool> interrupted_{false};
};
