// Shared pieces of the encoder filter tests: raw input (moving YV12 pictures with noise, a
// PCM tone), a renderer that records what an encoder delivers (optionally holding at its
// first sample), a graph that runs source → encoder → sinks, libavcodec decoding of the
// result, the diagnostics lines of a test and calls through a raw vtable slot.
#pragma once

#include "tests/support/FilterPins.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <initializer_list>

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/kernel/Diagnostics.h"
#include "tests/filterdll/testfilters/CannedSource.h"

namespace enctest {

// A filter made by its class's creation function (as its factory would), held by the
// answered interface.
template <class I>
ComPtr<I> CreateFilter(CUnknown* (*create)(IUnknown*, HRESULT*)) {
  HRESULT hr = S_OK;
  ComPtr<I> object;
  if (CUnknown* unknown = create(nullptr, &hr))
    unknown->NonDelegatingQueryInterface(IidOf<I>::Get(), reinterpret_cast<void**>(object.GetAddressOf()));
  return object;
}

// ---- input ----
CMediaType Yv12Type(int width, int height, REFERENCE_TIME frameDuration, int stride = 0);
// `frames` pictures (stride = width unless given), one every frameDuration from 0: a moving
// gradient with noise, so that the encoders have real work and reach a bit rate.
std::vector<testfilters::CannedPacket> Yv12Frames(int width, int height, int frames, REFERENCE_TIME frameDuration,
                                                  int stride = 0);
CMediaType PcmType(int rate, int channels);
// A 440 Hz tone with a little noise, in packets of 1024 frames; with `onlyChannel`, that
// channel carries the tone and the others silence.
std::vector<testfilters::CannedPacket> PcmTone(int rate, int channels, double seconds, int onlyChannel = -1);

// ---- recording ----
struct Packet {
  std::vector<uint8_t> data;
  HRESULT timeResult = S_OK;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool sync = false;
};

// A renderer that keeps every sample. With `holdFirst` it blocks in its first sample until
// Release (or a stop), the way a preview display that stalls would.
class PacketSink : public CBaseRenderer {
 public:
  explicit PacketSink(bool holdFirst = false);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT Stop() override;

  std::vector<Packet> Packets();
  void Unblock();
  bool WaitUntilHeld(int ms);

 private:
  std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  std::vector<Packet> packets_;
  bool holdFirst_;
  bool held_ = false;
  bool released_ = false;
};
ComPtr<IBaseFilter> MakePacketSink(PacketSink** self, bool holdFirst = false);

// ---- graph ----
ComPtr<IPin> FindPin(IBaseFilter* filter, const char16_t* name);
using orxtest::PinAt;

// source → encoder input; encoder's `outputPin` → sink; with `previewPin`, that pin → a
// second sink. The graph has no clock (everything renders at once).
class EncoderGraph {
 public:
  EncoderGraph(ComPtr<IBaseFilter> encoder, testfilters::CannedSourceConfig source, const char16_t* outputPin,
               const char16_t* previewPin = nullptr, bool holdPreview = false);
  bool Built() const { return built_; }
  // Runs to EC_COMPLETE (or fails), then stops. Answers Run's result, or E_ABORT on a
  // time-out.
  HRESULT RunToEnd(int timeoutMs = 60000);
  // The two halves of RunToEnd: Run; then wait for EC_COMPLETE and stop.
  HRESULT Start();
  HRESULT Finish(int timeoutMs = 60000);
  testfilters::CannedSource* Source() { return source_; }
  std::vector<Packet> Encoded() { return output_->Packets(); }
  std::vector<Packet> Previewed() { return preview_ ? preview_->Packets() : std::vector<Packet>{}; }
  PacketSink* Preview() { return preview_; }
  IGraphBuilder* Graph() { return graph_.Get(); }
  IBaseFilter* Encoder() { return encoder_.Get(); }

 private:
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> encoder_;
  testfilters::CannedSource* source_ = nullptr;
  PacketSink* output_ = nullptr;
  PacketSink* preview_ = nullptr;
  bool built_ = false;
};

// ---- checking ----
struct DecodedVideo {
  int frames = 0;
  int width = 0;
  int height = 0;
  std::string error;
};
// Decodes the packets in order with libavcodec's "h264" or "vp8" decoder, draining at the
// end.
DecodedVideo DecodeVideo(const char* decoder, const std::vector<Packet>& packets);

struct DecodedAudio {
  int sampleRate = 0;
  int channels = 0;
  int64_t samples = 0;
  std::vector<double> channelRms;  // per channel, in the decoder's (WAVE) order
  std::string error;
};
// The first three packets are the Vorbis headers (the decoder's private data); the rest is
// decoded.
DecodedAudio DecodeVorbis(const std::vector<Packet>& packets);

// Bits per second of the packets over `seconds`.
double BitRate(const std::vector<Packet>& packets, double seconds);

// The options line libx264 writes into the first access unit ("... options: cabac=1 ...").
std::string X264Options(const std::vector<Packet>& packets);

// ---- diagnostics ----
// Records every diagnostics line while it exists.
class DiagLines {
 public:
  DiagLines();
  ~DiagLines();
  std::vector<std::string> Lines();
  // True when some line contains every one of `parts`.
  bool Has(std::initializer_list<const char*> parts);

 private:
  static void Sink(void* self, DiagSeverity severity, const char* line);
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// ---- raw vtable ----
// Calls the method in vtable slot `slot` of interface pointer `iface`.
template <class... Args>
HRESULT CallSlot(void* iface, int slot, Args... args) {
  using Method = HRESULT (*)(void*, Args...);
  void** vtable = *static_cast<void***>(iface);
  return reinterpret_cast<Method>(vtable[slot])(iface, args...);
}

}  // namespace enctest
