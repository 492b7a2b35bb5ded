// VorbisStream: one libvorbis encoding session at an average bit rate (the quality libvorbis
// maps the rate to, without its rate manager).
//
// Open sets the encoder up; Headers gives the identification, comment and setup packets;
// Write takes interleaved 16-bit samples in the WAVE channel order (reordered into Vorbis's
// order for 3 channels and more) and hands every packet that is complete to the
// sink with its first and last sample position (granule) in the stream; Finish flushes the
// last packets. Packets come out a block behind the samples (libvorbis's overlap).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VorbisStream {
 public:
  // A packet, the stream position of its first sample and of the sample after its last.
  using PacketSink = std::function<long(const uint8_t* data, size_t size, int64_t firstSample, int64_t endSample)>;

  VorbisStream();
  ~VorbisStream();
  VorbisStream(const VorbisStream&) = delete;
  VorbisStream& operator=(const VorbisStream&) = delete;

  // The nearest bit rate libvorbis accepts for this rate and channel count (`bitsPerSecond`
  // itself when it does), or 0 when it accepts none.
  static long NearestBitrate(int channels, long rate, long bitsPerSecond);

  // False with the reason in `error` when libvorbis refuses the combination.
  bool Open(int channels, long rate, long bitsPerSecond, std::string* error);
  // The three header packets (valid until Close).
  std::vector<std::vector<uint8_t>> Headers() const { return headers_; }
  // `frames` frames of interleaved samples.
  long Write(const int16_t* samples, long frames, const PacketSink& sink);
  long Finish(const PacketSink& sink);
  void Close();
  bool IsOpen() const { return open_; }

 private:
  long Flush(const PacketSink& sink);

  struct State;
  std::unique_ptr<State> state_;
  bool open_ = false;
  int channels_ = 0;
  int64_t lastGranule_ = 0;
  std::vector<std::vector<uint8_t>> headers_;
};
