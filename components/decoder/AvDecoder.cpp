/*
 * Runs one libavcodec session in a push and pull style: compressed bytes enter through Send and
 * decoded frames leave through Receive. Open builds the context and Close frees it; in between,
 * draining_ links Drain, Send and Flush, because a drained context takes no more packets until it
 * is flushed.
 */
#include "components/decoder/AvDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof(text));
  return std::string(text) + " (" + std::to_string(error) + ")";
}

AvDecoder::~AvDecoder() { Close(); }

bool AvDecoder::CanDecode(AVCodecID codec) { return avcodec_find_decoder(codec) != nullptr; }

bool AvDecoder::Open(const CodecInput& input, std::string* error, PictureBufferPool* pictures, int threads) {
  // Closing before the codec lookup means that a failed Open never leaves the previous session
  // running.
  Close();
  const AVCodec* codec = avcodec_find_decoder(input.codec);
  if (!codec) {
    if (error) *error = std::string("avcodec_find_decoder: no decoder for ") + avcodec_get_name(input.codec);
    return false;
  }
  context_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  if (!context_ || !packet_) {
    if (error) *error = "avcodec_alloc_context3: out of memory";
    Close();
    return false;
  }
  context_->pkt_timebase = AVRational{1, 10000000};
  context_->codec_tag = input.codecTag;
  if (!input.extradata.empty()) {
    // The context owns this block and avcodec_free_context frees it, so it must come from
    // libavutil's allocator; the zeroed tail is padding that bitstream readers may run into.
    context_->extradata = static_cast<uint8_t*>(av_mallocz(input.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) {
      if (error) *error = "av_mallocz: out of memory for the codec setup bytes";
      Close();
      return false;
    }
    std::memcpy(context_->extradata, input.extradata.data(), input.extradata.size());
    context_->extradata_size = int(input.extradata.size());
  }
  if (input.video) {
    context_->width = input.width;
    context_->height = input.height;
    context_->bits_per_coded_sample = input.bitsPerCodedSample;
    // Zero would let libavcodec pick the thread count itself, so 0 or less becomes 1.
    context_->thread_count = std::max(threads, 1);
    context_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (pictures) pictures->Attach(context_);
  } else {
    context_->sample_rate = input.sampleRate;
    av_channel_layout_default(&context_->ch_layout, input.channels);
    context_->block_align = input.blockAlign;
    context_->bits_per_coded_sample = input.bitsPerSample;
    context_->bit_rate = input.bitRate;
    context_->thread_count = 1;
  }
  const int result = avcodec_open2(context_, codec, nullptr);
  if (result < 0) {
    if (error) *error = std::string("avcodec_open2(") + codec->name + "): " + AvErrorText(result);
    Close();
    return false;
  }
  draining_ = false;
  return true;
}

// Both free calls accept null and reset the pointer, so Close may run twice or on a half-built
// session.
void AvDecoder::Close() {
  avcodec_free_context(&context_);
  av_packet_free(&packet_);
  draining_ = false;
}

int AvDecoder::Send(const uint8_t* data, size_t size, int64_t time, int64_t duration, bool syncPoint) {
  if (!context_) return AVERROR(EINVAL);
  if (draining_) Flush();   // new data after a drain: a fresh start
  if (size == 0) return 0;  // an empty packet would start a drain
  // av_new_packet takes an int, so a larger size has to be refused before the cast below.
  if (size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return AVERROR(EINVAL);
  // A copy with the padding libavcodec reads past the end of every packet.
  int result = av_new_packet(packet_, int(size));
  if (result < 0) return result;
  std::memcpy(packet_->data, data, size);
  packet_->pts = time;
  packet_->dts = AV_NOPTS_VALUE;
  packet_->duration = duration;
  if (syncPoint) packet_->flags |= AV_PKT_FLAG_KEY;
  result = avcodec_send_packet(context_, packet_);
  // Runs on failure too: after AVERROR(EAGAIN) the copy is gone and the caller must pass the same
  // bytes again.
  av_packet_unref(packet_);
  return result;
}

int AvDecoder::Drain() {
  if (!context_) return AVERROR(EINVAL);
  if (draining_) return 0;
  // Set before the result is known, so the next Send flushes even when starting the drain failed.
  draining_ = true;
  return avcodec_send_packet(context_, nullptr);
}

int AvDecoder::Receive(AVFrame* frame) {
  if (!context_) return AVERROR(EINVAL);
  av_frame_unref(frame);
  return avcodec_receive_frame(context_, frame);
}

void AvDecoder::Flush() {
  if (context_) avcodec_flush_buffers(context_);
  draining_ = false;
}
