/*
 * Makes raw input for encoder tests, runs it through an encoder in a filter graph and examines the
 * result. Generated pictures or sound leave a canned source, pass the encoder and end in
 * PacketSink, which copies samples under a lock because streaming threads write while the test
 * thread reads. EncoderGraph connects everything once in its constructor and can then run more
 * than once, with the sink adding to the same list. The recorded packets go on to libavcodec,
 * BitRate or X264Options, while DiagLines gathers log lines for as long as it lives.
 */
#include "tests/components/encoders/EncoderTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace enctest {

// The stride travels in biWidth and the visible width in rcSource. A 64 × 48 picture with stride
// 80 gives biWidth 80, a source rectangle 64 wide and an image size of 80 * 48 * 3 / 2 = 5760
// bytes.
CMediaType Yv12Type(int width, int height, REFERENCE_TIME frameDuration, int stride) {
  if (stride == 0) stride = width;
  CMediaType type(MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_YV12);
  type.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->rcSource = {0, 0, width, height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = frameDuration;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = stride;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 12;
  vih->bmiHeader.biCompression = MEDIASUBTYPE_YV12.Data1;
  vih->bmiHeader.biSizeImage = DWORD(stride * height * 3 / 2);
  type.SetSampleSize(ULONG(stride * height * 3 / 2));
  return type;
}

std::vector<testfilters::CannedPacket> Yv12Frames(int width, int height, int frames, REFERENCE_TIME frameDuration,
                                                  int stride) {
  if (stride == 0) stride = width;
  // The fixed seed gives the same noise on every call, so a test meets identical pictures each
  // time.
  std::mt19937 random(12345);
  std::vector<testfilters::CannedPacket> packets;
  for (int f = 0; f < frames; ++f) {
    // Zero-filled, so the luma bytes between the visible width and the stride stay 0. The loop
    // below writes visible columns only, with values up to 199 + 39 = 238, which fit a byte.
    std::vector<uint8_t> picture(size_t(stride) * height * 3 / 2, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture[size_t(y) * stride + x] = uint8_t((x + y + 3 * f) % 200 + random() % 40);
    uint8_t* chroma = picture.data() + size_t(stride) * height;
    // Fills both chroma planes in one go, padding included. They lie back to back and together
    // take half the size of the luma plane.
    for (size_t i = 0; i < size_t(stride) * height / 2; ++i) chroma[i] = uint8_t(128 + (i + f) % 32);
    packets.push_back({std::move(picture), f * frameDuration, true});
  }
  return packets;
}

CMediaType PcmType(int rate, int channels) {
  CMediaType type(MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = WORD(channels);
  wfx->nSamplesPerSec = DWORD(rate);
  wfx->wBitsPerSample = 16;
  wfx->nBlockAlign = WORD(2 * channels);
  wfx->nAvgBytesPerSec = DWORD(rate * 2 * channels);
  return type;
}

// The noise is drawn only for channels that carry the tone, so a given set of arguments yields the
// same samples every time.
std::vector<testfilters::CannedPacket> PcmTone(int rate, int channels, double seconds, int onlyChannel) {
  constexpr int kFrames = 1024;
  std::mt19937 random(6789);
  std::vector<testfilters::CannedPacket> packets;
  const int64_t total = int64_t(seconds * rate);
  for (int64_t first = 0; first < total; first += kFrames) {
    // The last packet takes what is left: one second at 44100 Hz makes 43 packets of 1024 frames
    // and one of 68.
    const int n = int(std::min<int64_t>(kFrames, total - first));
    std::vector<uint8_t> bytes(size_t(n) * channels * 2);
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    // The phase comes from first + i, the position in the whole tone, so the sine runs on without
    // a jump from one packet to the next.
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        samples[i * channels + c] =
            onlyChannel >= 0 && c != onlyChannel
                ? 0
                : int16_t(8000 * std::sin(2 * M_PI * 440 * double(first + i) / rate) + int(random() % 400) - 200);
    // Start time in units of 100 ns, computed from the frame position so that rounding does not
    // add up. At 48000 Hz the second packet starts at 1024 * 10000000 / 48000 = 213333.
    packets.push_back({std::move(bytes), first * 10000000 / rate, true});
  }
  return packets;
}

PacketSink::PacketSink(bool holdFirst)
    : CBaseRenderer(MakeGuid("5E2F8D0A-1C55-4B8E-9A43-2F9E6B7C1D01"), u"Packet sink", nullptr, nullptr),
      holdFirst_(holdFirst) {}

// Runs on the delivering thread. The packet is recorded before any hold, so Packets() already
// shows the sample that the sink is blocked on.
HRESULT PacketSink::DoRenderSample(IMediaSample* sample) {
  Packet p;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  p.data.assign(data, data + sample->GetActualDataLength());
  // The result is kept and not checked here, so a test can tell a sample without times from one
  // that starts at 0.
  p.timeResult = sample->GetTime(&p.start, &p.stop);
  p.sync = sample->IsSyncPoint() == S_OK;
  std::unique_lock<std::mutex> hold(mutex_);
  packets_.push_back(std::move(p));
  // held_ is never reset, so only the first sample in the sink's whole life can block, even when
  // the graph runs again.
  if (holdFirst_ && !held_) {
    held_ = true;
    changed_.notify_all();
    // The wait gives up the mutex while it sleeps. Without that, Unblock, Packets and
    // WaitUntilHeld could not get in and the hold would never end.
    changed_.wait(hold, [this] { return released_; });
  }
  return S_OK;
}

// Lets go of a held sample before the base class stops. A test that never calls Unblock would
// otherwise leave the delivering thread waiting in DoRenderSample.
HRESULT PacketSink::Stop() {
  Unblock();
  return CBaseRenderer::Stop();
}

std::vector<Packet> PacketSink::Packets() {
  std::lock_guard<std::mutex> hold(mutex_);
  return packets_;
}

void PacketSink::Unblock() {
  std::lock_guard<std::mutex> hold(mutex_);
  released_ = true;
  changed_.notify_all();
}

// Answers true at once if the hold began before the call, since held_ stays set, and false when
// the time runs out.
bool PacketSink::WaitUntilHeld(int ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return held_; });
}

// The pointer written to self carries no reference of its own. It is good only while the returned
// ComPtr, or a graph that has taken the filter, keeps the object alive.
ComPtr<IBaseFilter> MakePacketSink(PacketSink** self, bool holdFirst) {
  auto* sink = new PacketSink(holdFirst);
  if (self) *self = sink;
  return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(sink));
}

// The result of the lookup is dropped; a name that is not found shows as a null pointer, which
// callers test.
ComPtr<IPin> FindPin(IBaseFilter* filter, const char16_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.GetAddressOf());
  return pin;
}

// Each failing step returns early and leaves built_ false, so callers ask Built() before they run
// the graph. The plain pointers source_, output_ and preview_ rely on graph_ holding its filters.
EncoderGraph::EncoderGraph(ComPtr<IBaseFilter> encoder, testfilters::CannedSourceConfig source,
                           const char16_t* outputPin, const char16_t* previewPin, bool holdPreview)
    : encoder_(std::move(encoder)) {
  if (!encoder_ || FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                           reinterpret_cast<void**>(graph_.GetAddressOf()))))
    return;
  ComPtr<IMediaFilter> clock;
  // Has to come before the run: with a null sync source the graph picks no clock of its own, and
  // samples are rendered as they arrive instead of at their times.
  if (FAILED(graph_.As(&clock)) || FAILED(clock->SetSyncSource(nullptr))) return;
  ComPtr<IBaseFilter> sourceFilter = testfilters::MakeCannedSource(std::move(source), &source_);
  ComPtr<IBaseFilter> outputSink = MakePacketSink(&output_);
  if (FAILED(graph_->AddFilter(sourceFilter.Get(), u"source")) ||
      FAILED(graph_->AddFilter(encoder_.Get(), u"encoder")) ||
      FAILED(graph_->AddFilter(outputSink.Get(), u"output sink")))
    return;
  ComPtr<IPin> out = FindPin(encoder_.Get(), outputPin);
  if (!out ||
      FAILED(graph_->ConnectDirect(PinAt(sourceFilter.Get(), 0).Get(), PinAt(encoder_.Get(), 0).Get(), nullptr)) ||
      FAILED(graph_->ConnectDirect(out.Get(), PinAt(outputSink.Get(), 0).Get(), nullptr)))
    return;
  // Without a preview pin name preview_ stays null, and Previewed() then answers an empty list.
  if (previewPin) {
    ComPtr<IBaseFilter> previewSink = MakePacketSink(&preview_, holdPreview);
    ComPtr<IPin> pin = FindPin(encoder_.Get(), previewPin);
    if (!pin || FAILED(graph_->AddFilter(previewSink.Get(), u"preview sink")) ||
        FAILED(graph_->ConnectDirect(pin.Get(), PinAt(previewSink.Get(), 0).Get(), nullptr)))
      return;
  }
  built_ = true;
}

HRESULT EncoderGraph::RunToEnd(int timeoutMs) {
  const HRESULT hr = Start();
  return FAILED(hr) ? hr : Finish(timeoutMs);
}

HRESULT EncoderGraph::Start() {
  ComPtr<IMediaControl> control;
  if (FAILED(graph_.As(&control))) return E_FAIL;
  const HRESULT hr = control->Run();
  // Some filters may have started before another one failed, so the graph is stopped to bring them
  // all back.
  if (FAILED(hr)) control->Stop();
  return hr;
}

// Stops the graph before judging the wait, so it is stopped after a time-out as well. A time-out
// gives E_ABORT; an end by another event than EC_COMPLETE, such as an error abort, gives E_FAIL.
HRESULT EncoderGraph::Finish(int timeoutMs) {
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  if (FAILED(graph_.As(&control)) || FAILED(graph_.As(&events))) return E_FAIL;
  LONG code = 0;
  const HRESULT waited = events->WaitForCompletion(timeoutMs, &code);
  control->Stop();
  if (FAILED(waited)) return E_ABORT;
  return code == EC_COMPLETE ? S_OK : E_FAIL;
}

namespace {

// Owns the three libavcodec objects. Their free functions accept null, so a decode function can
// return early, even before a context exists.
struct CodecContext {
  AVCodecContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~CodecContext() {
    avcodec_free_context(&context);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }
};

// Sends one packet (null: drain) and receives every frame it gives.
template <class OnFrame>
int Feed(CodecContext& c, const std::vector<uint8_t>* data, OnFrame onFrame) {
  if (data) {
    // The data is copied into a packet allocated by the library because decoders may read past the
    // end of their input and need the padding it adds.
    if (av_new_packet(c.packet, int(data->size())) < 0) return AVERROR(ENOMEM);
    std::memcpy(c.packet->data, data->data(), data->size());
  }
  int r = avcodec_send_packet(c.context, data ? c.packet : nullptr);
  av_packet_unref(c.packet);
  // An end-of-file answer to the send is let through, since frames may still be waiting to be
  // received.
  if (r < 0 && r != AVERROR_EOF) return r;
  while ((r = avcodec_receive_frame(c.context, c.frame)) >= 0) onFrame(c.frame);
  // EAGAIN means that the decoder wants more input and EOF that it is drained. Both are normal
  // ends of the loop and count as 0.
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
}

}  // namespace

DecodedVideo DecodeVideo(const char* decoder, const std::vector<Packet>& packets) {
  DecodedVideo result;
  CodecContext c;
  const AVCodec* codec = avcodec_find_decoder_by_name(decoder);
  c.context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!c.context || avcodec_open2(c.context, codec, nullptr) < 0) {
    result.error = std::string("cannot open the decoder ") + decoder;
    return result;
  }
  auto onFrame = [&](AVFrame* f) {
    ++result.frames;
    result.width = f->width;
    result.height = f->height;
  };
  // A packet that fails sets the error, but the loop goes on, so frames still counts whatever
  // could be decoded.
  for (const Packet& p : packets)
    if (Feed(c, &p.data, onFrame) < 0) result.error = "a packet does not decode";
  Feed(c, nullptr, onFrame);
  return result;
}

DecodedAudio DecodeVorbis(const std::vector<Packet>& packets) {
  DecodedAudio result;
  if (packets.size() < 3) {
    result.error = "fewer than three packets";
    return result;
  }
  // Xiph lacing of the three headers: count − 1, the sizes of the first two, the bytes.
  std::vector<uint8_t> extra{2};
  // A size is written as bytes of 255 plus a final byte below 255: 600 becomes 255, 255, 90, and
  // exactly 255 becomes 255, 0. The third size is not written, as it is simply the rest.
  for (int i = 0; i < 2; ++i) {
    size_t n = packets[i].data.size();
    for (; n >= 255; n -= 255) extra.push_back(255);
    extra.push_back(uint8_t(n));
  }
  for (int i = 0; i < 3; ++i) extra.insert(extra.end(), packets[i].data.begin(), packets[i].data.end());
  CodecContext c;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VORBIS);
  c.context = avcodec_alloc_context3(codec);
  // The context owns this block, and freeing the context frees it too. The zeroed padding behind
  // the headers is required by libavcodec.
  c.context->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(c.context->extradata, extra.data(), extra.size());
  c.context->extradata_size = int(extra.size());
  if (avcodec_open2(c.context, codec, nullptr) < 0) {
    result.error = "the decoder refuses the three headers";
    return result;
  }
  result.sampleRate = c.context->sample_rate;
  result.channels = c.context->ch_layout.nb_channels;
  // libavcodec's Vorbis decoder gives planar floats in its own (WAVE) channel order.
  std::vector<double> energy(size_t(result.channels), 0.0);
  auto onFrame = [&](AVFrame* f) {
    result.samples += f->nb_samples;
    // Frames in another format than planar float add to the sample count but not to the energy.
    for (int ch = 0; ch < result.channels && f->format == AV_SAMPLE_FMT_FLTP; ++ch)
      for (int i = 0; i < f->nb_samples; ++i) {
        const double v = reinterpret_cast<const float*>(f->extended_data[ch])[i];
        energy[size_t(ch)] += v * v;
      }
  };
  for (size_t i = 3; i < packets.size(); ++i)
    if (Feed(c, &packets[i].data, onFrame) < 0) result.error = "a packet does not decode";
  Feed(c, nullptr, onFrame);
  // Root mean square over the samples of one channel, with 0 when nothing was decoded. A sine of
  // amplitude 8000 out of 32768 comes to about 0.17.
  for (double e : energy) result.channelRms.push_back(result.samples ? std::sqrt(e / double(result.samples)) : 0.0);
  return result;
}

// The caller supplies the duration, which must not be 0. Packet times are not looked at.
double BitRate(const std::vector<Packet>& packets, double seconds) {
  double bytes = 0;
  for (const Packet& p : packets) bytes += double(p.data.size());
  return bytes * 8 / seconds;
}

std::string X264Options(const std::vector<Packet>& packets) {
  for (const Packet& p : packets) {
    const std::string text(p.data.begin(), p.data.end());
    const size_t at = text.find("options: ");
    // The text ends at a zero byte. If there is none, the length becomes huge and substr cuts it
    // at the end of the packet.
    if (at != std::string::npos) return text.substr(at, text.find('\0', at) - at);
  }
  return {};
}

DiagLines::DiagLines() { SetDiagnosticsSink(&DiagLines::Sink, this, DiagSeverity::Debug); }
// Sets the sink to null and does not put back an earlier one, so two of these objects should not
// overlap.
DiagLines::~DiagLines() { SetDiagnosticsSink(nullptr, nullptr); }

// Static, so that it fits a plain callback; the object comes back through self. The lock matters
// because lines can come from other threads while the test reads.
void DiagLines::Sink(void* self, DiagSeverity, const char* line) {
  auto* lines = static_cast<DiagLines*>(self);
  std::lock_guard<std::mutex> hold(lines->mutex_);
  lines->lines_.emplace_back(line);
}

std::vector<std::string> DiagLines::Lines() {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_;
}

// All parts must occur in the same line, in whatever order. Works on a copy of the lines, so the
// lock is not held during the search.
bool DiagLines::Has(std::initializer_list<const char*> parts) {
  for (const std::string& line : Lines()) {
    bool all = true;
    for (const char* part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

}  // namespace enctest
