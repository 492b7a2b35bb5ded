/*
 * Turns a picture file into tightly packed RGBA rows. Load reads the file under a size limit and
 * gives the bytes to Decode, which opens them through MemoryDemuxer, takes the first video stream,
 * decodes its first frame and converts that with swscale, so an animation yields a still picture.
 * A step that fails leaves its reason in *error and ends the work with no picture.
 */
#include "components/postvideo/PictureFile.h"

#include "components/postvideo/MemoryDemuxer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// libavformat reader names, passed to MemoryDemuxer::Open as the whitelist; data recognised as
// another format fails to open.
constexpr const char* kFormats = "bmp_pipe,png_pipe,apng,gif,gif_pipe,jpeg_pipe";
struct CodecCloser {
  // avcodec_free_context takes the address of a pointer and nulls it; here that is the local copy,
  // as unique_ptr drops its own.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The first frame the decoder gives for the stream's packets.
bool DecodeFirstFrame(AVFormatContext* format, AVCodecContext* codec, int streamIndex, AVFrame* frame,
                      std::string* error) {
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  if (!packet) {
    *error = "out of memory";
    return false;
  }
  int rc = 0;
  while ((rc = av_read_frame(format, packet.get())) >= 0) {
    if (packet->stream_index == streamIndex) {
      rc = avcodec_send_packet(codec, packet.get());
      av_packet_unref(packet.get());
      // EAGAIN means the decoder holds output that must be received first, so it is no reason to
      // stop; other errors end the loop.
      if (rc < 0 && rc != AVERROR(EAGAIN)) break;
      if (avcodec_receive_frame(codec, frame) == 0) return true;
    } else {
      av_packet_unref(packet.get());
    }
  }
  // A null packet marks the end of input, which makes a decoder that delays its output hand over
  // the frame it still holds.
  avcodec_send_packet(codec, nullptr);  // drain
  if (avcodec_receive_frame(codec, frame) == 0) return true;
  *error = "no picture could be decoded (" + AvErrorText(rc) + ")";
  return false;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  // A short last chunk puts the stream in its fail state, so gcount keeps the loop going for it;
  // the next read gives 0 bytes and ends it. A 70000-byte file comes as 65536 and 4464.
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
    if (bytes.size() + size_t(in.gcount()) > limit) {
      *error = "file larger than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
    bytes.append(chunk, size_t(in.gcount()));
  }
  // End of file also ends the loop, so badbit is what tells a real read error apart.
  if (in.bad()) {
    *error = "read error";
    return std::nullopt;
  }
  return bytes;
}

std::optional<RgbaPicture> RgbaPicture::Load(const std::string& path, std::string* error) {
  std::optional<std::string> bytes = ReadWholeFile(path, kMaxPictureFileBytes, error);
  if (!bytes) return std::nullopt;
  return Decode(*bytes, error);
}

std::optional<RgbaPicture> RgbaPicture::Decode(const std::string& bytes, std::string* error) {
  // The demuxer views `bytes` without copying them, and `format` and `params` below point into
  // what it owns, so it has to live until decoding is done.
  std::unique_ptr<MemoryDemuxer> demuxer = MemoryDemuxer::Open(bytes, kFormats, error);
  if (!demuxer) {
    *error = "not a BMP, PNG, GIF or JPEG picture (" + *error + ")";
    return std::nullopt;
  }
  AVFormatContext* format = demuxer->Format();
  int streamIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      streamIndex = int(i);
      break;
    }
  if (streamIndex < 0) {
    *error = "the file holds no picture";
    return std::nullopt;
  }
  const AVCodecParameters* params = format->streams[streamIndex]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
  if (!decoder) {
    *error = std::string("no decoder for ") + avcodec_get_name(params->codec_id);
    return std::nullopt;
  }
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), params) < 0) {
    *error = "out of memory";
    return std::nullopt;
  }
  codec->max_pixels = int64_t(kMaxPictureSide) * kMaxPictureSide;  // refuses huge headers before allocating
  codec->thread_count = 1;
  if (const int rc = avcodec_open2(codec.get(), decoder, nullptr); rc < 0) {
    *error = "cannot open the decoder (" + AvErrorText(rc) + ")";
    return std::nullopt;
  }
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!frame || !DecodeFirstFrame(format, codec.get(), streamIndex, frame.get(), error)) return std::nullopt;
  // max_pixels limits only the area, so a long thin picture can pass it; each side is checked
  // here.
  if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxPictureSide || frame->height > kMaxPictureSide) {
    *error = "picture size " + std::to_string(frame->width) + "x" + std::to_string(frame->height) + " out of range";
    return std::nullopt;
  }
  SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws) {
    *error =
        std::string("cannot convert pixel format ") +
        (av_get_pix_fmt_name(AVPixelFormat(frame->format)) ? av_get_pix_fmt_name(AVPixelFormat(frame->format)) : "?");
    return std::nullopt;
  }
  // swscale may store past the end of a row: convert into rows with room, then pack them.
  const int paddedStride = (frame->width * 4 + 63) / 64 * 64;
  // A width of 10 needs 40 bytes and gets a stride of 64; a width of 16 fills its 64 exactly, and
  // the spare row at the end takes what the last row stores too far.
  std::vector<uint8_t> padded(size_t(paddedStride) * size_t(frame->height + 1));
  uint8_t* dst[4] = {padded.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {paddedStride, 0, 0, 0};
  const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  sws_freeContext(sws);
  if (rows != frame->height) {
    *error = "pixel conversion failed";
    return std::nullopt;
  }
  RgbaPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  // Without the padding a row is exactly width * 4 bytes, the stride LogoLayer passes to
  // OverlayBitmap::FromRgba.
  picture.pixels.resize(size_t(picture.width) * size_t(picture.height) * 4);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(&picture.pixels[size_t(y) * picture.width * 4], &padded[size_t(y) * paddedStride],
                size_t(picture.width) * 4);
  return picture;
}
