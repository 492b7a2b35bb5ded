// AvDecoder: one libavcodec decoding session, shared by the decoder filter and the WMA
// decoder media object.
//
// Times. Packets go in with their DirectShow start time (100 ns units) as pts, and the
// codec context's packet time base is 1/10^7 s, so the frames come out with
// best_effort_timestamp in the same units: times are carried through the decoder, across
// reordering and frame-thread delay, by libavcodec itself.
//
// Threads. A video session decodes with frame threads (one per core, which is what makes a
// 1080p stream keep up) and slice threads where the codec has no frame threading; audio
// uses one thread. Frame threading delays output by up to one frame per thread: Drain at
// the end of the stream lets the held frames out.
//
// Not thread-safe: the owner serialises every call (the filter's receive lock).
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "components/decoder/CodecInput.h"
#include "components/decoder/PictureBufferPool.h"

class AvDecoder {
 public:
  AvDecoder() = default;
  ~AvDecoder();
  AvDecoder(const AvDecoder&) = delete;
  AvDecoder& operator=(const AvDecoder&) = delete;

  // True when libavcodec has a decoder for `codec`.
  static bool CanDecode(AVCodecID codec);

  // Opens a session for `input` (closing any open one). False with `error` naming the
  // libavcodec call that failed. A video session decodes into `pictures` when given (the
  // pool must outlive the session), with `threads` frame threads (DecoderThreads.h says how
  // many).
  bool Open(const CodecInput& input, std::string* error, PictureBufferPool* pictures = nullptr, int threads = 1);
  void Close();
  bool IsOpen() const { return context_ != nullptr; }
  const AVCodecContext* Context() const { return context_; }

  // Sends one packet; `time` is the start time in 100 ns units or AV_NOPTS_VALUE, and
  // `duration` its length (0 when unknown). Answers
  // 0, AVERROR(EAGAIN) when frames must be received first (the packet was not taken), or
  // another AVERROR for a packet the decoder refused (the session stays usable).
  int Send(const uint8_t* data, size_t size, int64_t time, int64_t duration, bool syncPoint);
  // Starts draining: after this Receive answers the held frames, then AVERROR_EOF.
  int Drain();
  // The next decoded frame into `frame` (unreferenced first): 0, AVERROR(EAGAIN) when more
  // input is needed, AVERROR_EOF after a drain, or an error.
  int Receive(AVFrame* frame);
  // Drops every held packet and frame (a seek or a flush); also ends a drain.
  void Flush();

 private:
  AVCodecContext* context_ = nullptr;  // owned
  AVPacket* packet_ = nullptr;         // owned; reused for every Send
  bool draining_ = false;
};

// "Invalid data found when processing input (-1094995529)": an AVERROR as text.
std::string AvErrorText(int error);
