#include "components/postvideo/PictureFile.h"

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

constexpr const char* kFormats = "bmp_pipe,png_pipe,gif,gif_pipe,jpeg_pipe";
constexpr int kIoBufferSize = 4096;

struct MemoryReader {
  const std::string* data;
  size_t position = 0;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  const size_t left = reader->data->size() - reader->position;
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, size_t(size));
  std::memcpy(buffer, reader->data->data() + reader->position, n);
  reader->position += n;
  return int(n);
}

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct IoCloser {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

std::string AvError(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof(text));
  return text;
}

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
      if (rc < 0 && rc != AVERROR(EAGAIN)) break;
      if (avcodec_receive_frame(codec, frame) == 0) return true;
    } else {
      av_packet_unref(packet.get());
    }
  }
  avcodec_send_packet(codec, nullptr);  // drain
  if (avcodec_receive_frame(codec, frame) == 0) return true;
  *error = "no picture could be decoded (" + AvError(rc) + ")";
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
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
    if (bytes.size() + size_t(in.gcount()) > limit) {
      *error = "file larger than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
    bytes.append(chunk, size_t(in.gcount()));
  }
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
  MemoryReader reader{&bytes};
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) {
    *error = "out of memory";
    return std::nullopt;
  }
  std::unique_ptr<AVIOContext, IoCloser> io(
      avio_alloc_context(buffer, kIoBufferSize, 0, &reader, &ReadPacket, nullptr, nullptr));
  if (!io) {
    av_free(buffer);
    *error = "out of memory";
    return std::nullopt;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    *error = "out of memory";
    return std::nullopt;
  }
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  int rc = avformat_open_input(&raw, "", nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    *error = "not a BMP, PNG, GIF or JPEG picture (" + AvError(rc) + ")";
    return std::nullopt;
  }
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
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
  if ((rc = avcodec_open2(codec.get(), decoder, nullptr)) < 0) {
    *error = "cannot open the decoder (" + AvError(rc) + ")";
    return std::nullopt;
  }
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!frame || !DecodeFirstFrame(format.get(), codec.get(), streamIndex, frame.get(), error)) return std::nullopt;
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
  RgbaPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.pixels.assign(size_t(picture.width) * size_t(picture.height) * 4, 255);
  uint8_t* dst[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {picture.width * 4, 0, 0, 0};
  const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  sws_freeContext(sws);
  if (rows != picture.height) {
    *error = "pixel conversion failed";
    return std::nullopt;
  }
  return picture;
}
