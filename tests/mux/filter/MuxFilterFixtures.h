// Shared pieces of the mux filter tests: media types of the encoders' outputs, canned
// encoded packets, and a chain of filters driven the way a graph drives them (pins joined
// with Connect, state changes downstream first).
#pragma once
#include "tests/support/FilterPins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mux/filter/IORXMuxFilter.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "tests/filterdll/testfilters/CannedSource.h"
#include "tests/mux/MuxTestTypes.h"
#include "tests/support/EncodedMedia.h"

namespace muxfiltertest {

inline CMediaType MakeType(const GUID& major, const GUID& subtype, const GUID& formatType,
                           const std::vector<uint8_t>& format) {
  CMediaType type(major);
  type.SetSubtype(&subtype);
  type.SetFormatType(&formatType);
  type.SetFormat(format.data(), ULONG(format.size()));
  type.SetVariableSize();
  return type;
}

// What the H.264 encoder's "XForm Out" pin offers: its own subtype, VIDEOINFOHEADER.
inline CMediaType H264Type(int w, int h, int64_t frame) {
  return MakeType(kMuxMediaTypeVideo, kMuxSubtypeH264Encoder, kMuxFormatTypeVideoInfo,
                  muxtest::VideoInfo(w, h, muxtest::kFourccH264, 0, frame));
}

inline CMediaType Vp8Type(int w, int h, int64_t frame) {
  return MakeType(kMuxMediaTypeVideo, muxtest::kSubtypeVp80, kMuxFormatTypeVideoInfo,
                  muxtest::VideoInfo(w, h, muxtest::kFourccVp80, 0, frame));
}

inline CMediaType VorbisType(uint32_t rate, uint8_t channels) {
  return MakeType(kMuxMediaTypeAudio, kMuxSubtypeVorbis, kMuxFormatTypeVorbis, muxtest::VorbisBlock(rate, 0, channels));
}

inline std::vector<testfilters::CannedPacket> Canned(const std::vector<orxtest::EncodedPacket>& encoded) {
  std::vector<testfilters::CannedPacket> packets;
  for (const auto& p : encoded) packets.push_back({p.data, p.time, p.sync});
  return packets;
}

// A few packets of made-up bytes, one every 40 ms, every one a sync point.
inline std::vector<testfilters::CannedPacket> Synthetic(int count, size_t size = 100) {
  std::vector<testfilters::CannedPacket> packets;
  for (int i = 0; i < count; ++i)
    packets.push_back({std::vector<uint8_t>(size, uint8_t(i)), int64_t(i) * 400000, true});
  return packets;
}

inline MuxCodecNames Names(const char* video, const char* audio) {
  MuxCodecNames names{};
  std::snprintf(names.videoName, sizeof(names.videoName), "%s", video);
  std::snprintf(names.audioName, sizeof(names.audioName), "%s", audio);
  return names;
}

// Filters in upstream-to-downstream order, changed in state downstream first as the graph
// manager does. Holds a reference to each.
class FilterChain {
 public:
  explicit FilterChain(std::vector<ComPtr<IBaseFilter>> filters) : filters_(std::move(filters)) {}
  ~FilterChain() { Stop(); }

  HRESULT Pause() {
    return Each([](IBaseFilter* f) { return f->Pause(); });
  }
  HRESULT Run() {
    return Each([](IBaseFilter* f) { return f->Run(0); });
  }
  HRESULT Stop() {
    return Each([](IBaseFilter* f) { return f->Stop(); });
  }

 private:
  template <class F>
  HRESULT Each(F change) {
    HRESULT first = S_OK;
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
      HRESULT hr = change(it->Get());
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
  }
  std::vector<ComPtr<IBaseFilter>> filters_;
};

using orxtest::PinAt;

}  // namespace muxfiltertest
