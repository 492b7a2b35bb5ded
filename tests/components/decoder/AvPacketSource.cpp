/*
 * Pushes the compressed packets of a media file into a DirectShow graph. The filter's constructor
 * opens the file once to choose streams and derive their media types, makes a pin for each and
 * closes it again. From then on a pin works from its own reader: FillBuffer copies the next packet
 * of its stream into a sample, and SetPositions on the filter reaches each pin through SeekTo. The
 * two meet in the pin's reader and segmentStart_, both used under lock_, because sample times are
 * counted from the last seek target.
 */
#include "tests/components/decoder/AvPacketSource.h"

#include <cstring>
#include <random>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/WString.h"

namespace dectest {

namespace {

constexpr CLSID CLSID_AvPacketSource = MakeGuid("4C1D8A52-77E3-4F0B-9A61-2E5D0C3B7F10");
constexpr GUID kSubtypeVorbis2 = MakeGuid("8D2FD10B-5841-4A6B-8905-588FEC1ADED9");
// The 100 ns time base of DirectShow as a fraction of a second. Rescaling a pts of 90000 from a
// 1/90000 time base to it gives 10000000, one second.
constexpr AVRational kUnits{1, 10000000};

// The caller owns the returned context and closes it with avformat_close_input; null means the
// file could not be opened or read. A failed avformat_open_input frees its context itself, so only
// the later failure has to close it.
AVFormatContext* OpenFile(const std::string& file) {
  av_log_set_level(AV_LOG_QUIET);  // damaged-packet runs would fill the test log
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return nullptr;
  }
  return format;
}

// avcC -> parameter sets each with a 16-bit length; *nalSize the NAL length size.
std::vector<uint8_t> ParameterSetsOfAvcC(const uint8_t* p, int size, DWORD* nalSize) {
  std::vector<uint8_t> out;
  // Anything too short or not of version 1 gives an empty list and leaves *nalSize as it was, so
  // the caller sets a default first.
  if (size < 7 || p[0] != 1) return out;
  *nalSize = (p[4] & 3) + 1;
  int pos = 5;
  for (int kind = 0; kind < 2; ++kind) {
    if (pos >= size) break;
    // The count of sequence parameter sets shares its byte with reserved bits, so only the low
    // five count: 0xE1 means one set. The picture parameter set count that follows uses its whole
    // byte.
    int count = kind == 0 ? (p[pos] & 0x1F) : p[pos];
    ++pos;
    for (int i = 0; i < count && pos + 2 <= size; ++i) {
      int len = (p[pos] << 8) | p[pos + 1];
      if (pos + 2 + len > size) break;
      // The two length bytes are copied along with the set, so a set of 10 bytes adds 12 to the
      // result.
      out.insert(out.end(), p + pos, p + pos + 2 + len);
      pos += 2 + len;
    }
  }
  return out;
}

// Each branch allocates its own format block and leaves bmi pointing at the bitmap header inside
// it; the code after the branches fills that header the same way for all of them.
CMediaType VideoType(const AVCodecParameters& par) {
  CMediaType mt(MEDIATYPE_Video);
  const uint8_t* extra = par.extradata;
  const int extraSize = par.extradata ? par.extradata_size : 0;
  BITMAPINFOHEADER* bmi = nullptr;
  DWORD fourcc = 0;
  // An avcC starts with version byte 1, while a stream with start codes begins with zero bytes.
  // H.264 of the second kind, or without extradata, goes to the last branch and becomes 'H264'.
  if (par.codec_id == AV_CODEC_ID_H264 && extraSize > 0 && extra[0] == 1) {
    DWORD nalSize = 4;
    std::vector<uint8_t> sets = ParameterSetsOfAvcC(extra, extraSize, &nalSize);
    fourcc = MakeFourcc('A', 'V', 'C', '1');
    mt.SetFormatType(&FORMAT_MPEG2Video);
    // dwSequenceHeader is declared as an array of one DWORD, so the size is counted from its
    // offset; sizeof would add bytes that belong to no parameter set.
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(
        mt.AllocFormatBuffer(ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sets.size())));
    info->cbSequenceHeader = DWORD(sets.size());
    info->dwFlags = nalSize;
    std::memcpy(info->dwSequenceHeader, sets.data(), sets.size());
    bmi = &info->hdr.bmiHeader;
  } else if (par.codec_id == AV_CODEC_ID_MPEG2VIDEO || par.codec_id == AV_CODEC_ID_MPEG1VIDEO) {
    mt.SetSubtype(par.codec_id == AV_CODEC_ID_MPEG2VIDEO ? &MEDIASUBTYPE_MPEG2_VIDEO : &MEDIASUBTYPE_MPEG1Payload);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(
        mt.AllocFormatBuffer(ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + extraSize)));
    info->cbSequenceHeader = DWORD(extraSize);
    if (extraSize) std::memcpy(info->dwSequenceHeader, extra, size_t(extraSize));
    bmi = &info->hdr.bmiHeader;
  } else {
    // av_codec_get_tag walks a list of tables up to the null entry. It answers 0 for a codec the
    // tables do not list.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    switch (par.codec_id) {
      case AV_CODEC_ID_H264:
        fourcc = MakeFourcc('H', '2', '6', '4');
        break;
      case AV_CODEC_ID_RV10:
        fourcc = MakeFourcc('R', 'V', '1', '0');
        break;
      case AV_CODEC_ID_RV20:
        fourcc = MakeFourcc('R', 'V', '2', '0');
        break;
      case AV_CODEC_ID_RV30:
        fourcc = MakeFourcc('R', 'V', '3', '0');
        break;
      case AV_CODEC_ID_RV40:
        fourcc = MakeFourcc('R', 'V', '4', '0');
        break;
      case AV_CODEC_ID_FLV1:
        fourcc = MakeFourcc('F', 'L', 'V', '1');
        break;
      case AV_CODEC_ID_HEVC:
        fourcc = MakeFourcc('H', 'E', 'V', 'C');
        break;
      default:
        fourcc = av_codec_get_tag(tables, par.codec_id);
        break;
    }
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER) + extraSize)));
    if (extraSize) std::memcpy(reinterpret_cast<uint8_t*>(vih) + sizeof(VIDEOINFOHEADER), extra, size_t(extraSize));
    bmi = &vih->bmiHeader;
  }
  // The MPEG-1/2 branch leaves fourcc at 0 because it has already set its subtype, which must not
  // be overwritten here.
  if (fourcc) {
    const GUID subtype = FourccSubtype(fourcc);
    mt.SetSubtype(&subtype);
  }
  // biSize covers the bitmap header alone, so setup bytes behind a VIDEOINFOHEADER show only in
  // the length of the whole format block.
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = par.width;
  bmi->biHeight = par.height;
  bmi->biPlanes = 1;
  bmi->biBitCount = 24;
  bmi->biCompression = fourcc;
  mt.SetVariableSize();
  mt.SetTemporalCompression(TRUE);
  return mt;
}

CMediaType AudioType(const AVCodecParameters& par) {
  CMediaType mt(MEDIATYPE_Audio);
  const int extraSize = par.extradata ? par.extradata_size : 0;
  const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
  DWORD tag = av_codec_get_tag(tables, par.codec_id);
  // The RIFF tag serves twice, as the subtype and as wFormatTag below. The cases that follow
  // replace the subtype only.
  GUID subtype = FourccSubtype(tag);
  switch (par.codec_id) {
    case AV_CODEC_ID_VORBIS:
      subtype = kSubtypeVorbis2;
      break;
    case AV_CODEC_ID_COOK:
      subtype = FourccSubtype(MakeFourcc('C', 'O', 'O', 'K'));
      break;
    case AV_CODEC_ID_AC3:
      subtype = FourccSubtype(0x2000);
      break;
    default:
      break;
  }
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(ULONG(sizeof(WAVEFORMATEX) + extraSize)));
  wfx->wFormatTag = WORD(tag);
  wfx->nChannels = WORD(par.ch_layout.nb_channels);
  wfx->nSamplesPerSec = DWORD(par.sample_rate);
  wfx->nAvgBytesPerSec = DWORD(par.bit_rate / 8);
  wfx->nBlockAlign = WORD(par.block_align);
  wfx->wBitsPerSample = WORD(par.bits_per_coded_sample);
  // cbSize must match the bytes allocated behind the structure, since a decoder finds the setup
  // data by it.
  wfx->cbSize = WORD(extraSize);
  if (extraSize) std::memcpy(reinterpret_cast<uint8_t*>(wfx) + sizeof(WAVEFORMATEX), par.extradata, size_t(extraSize));
  mt.SetVariableSize();
  return mt;
}

}  // namespace

// The index is used unchecked and must be one of the file's streams. Whatever is not video is
// described as audio.
CMediaType MediaTypeOfStream(AVFormatContext* format, int index) {
  const AVCodecParameters& par = *format->streams[index]->codecpar;
  return par.codec_type == AVMEDIA_TYPE_VIDEO ? VideoType(par) : AudioType(par);
}

// ---- the pin ---------------------------------------------------------------------------

AvPacketStream::AvPacketStream(AvPacketSource* filter, const std::string& file, int streamIndex, const CMediaType& type,
                               int corruptEvery, HRESULT* phr)
    : CSourceStream(u"AvPacketStream", phr, filter, type.majortype == MEDIATYPE_Video ? u"Video" : u"Audio"),
      format_(OpenFile(file)),
      packet_(av_packet_alloc()),
      stream_(streamIndex),
      type_(type),
      corruptEvery_(corruptEvery) {}

AvPacketStream::~AvPacketStream() {
  av_packet_free(&packet_);
  avformat_close_input(&format_);
}

// One type is offered, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so a caller has to
// compare with S_OK to see the end of the list.
HRESULT AvPacketStream::GetMediaType(int position, CMediaType* pmt) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  *pmt = type_;
  return S_OK;
}

HRESULT AvPacketStream::CheckMediaType(const CMediaType* pmt) { return type_ == *pmt ? S_OK : S_FALSE; }

HRESULT AvPacketStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  // Both values are lower bounds: a request for 1 buffer of 65536 bytes becomes 8 buffers of
  // 4194304 bytes, while a larger request stays.
  request->cBuffers = std::max<LONG>(request->cBuffers, 8);
  request->cbBuffer = std::max<LONG>(request->cbBuffer, 4 << 20);  // the largest test packet
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(request, &actual);
}

HRESULT AvPacketStream::FillBuffer(IMediaSample* sample) {
  // Held for the whole call, so a seek cannot move the reader or change segmentStart_ between
  // reading a packet and stamping its time.
  std::lock_guard<std::mutex> hold(lock_);
  if (!format_) return E_FAIL;
  for (;;) {
    // Releases the data of the previous call's packet, and of each packet of another stream
    // skipped in this loop, before packet_ is filled again.
    av_packet_unref(packet_);
    if (av_read_frame(format_, packet_) < 0) return S_FALSE;  // end of the file
    if (packet_->stream_index == stream_) break;
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  if (packet_->size > sample->GetSize()) return E_FAIL;
  std::memcpy(data, packet_->data, size_t(packet_->size));
  // packets_ advances only when damage is asked for. With corruptEvery_ at 3, packets 3, 6 and 9
  // are hit, and a seek does not restart the count.
  if (corruptEvery_ > 0 && ++packets_ % corruptEvery_ == 0) {
    // Seeding with the packet number gives the same damage in every run. The first third of the
    // packet stays intact: in one of 30 bytes, bytes 10, 17 and 24 change.
    std::mt19937 noise{unsigned(packets_)};
    for (int i = packet_->size / 3; i < packet_->size; i += 7) data[i] = uint8_t(noise());
  }
  sample->SetActualDataLength(packet_->size);
  const AVRational base = format_->streams[stream_]->time_base;
  const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
  if (ts != AV_NOPTS_VALUE) {
    // Times count from the last seek target. After a seek to 20000000, a key frame at 16000000
    // gets the start time -4000000.
    REFERENCE_TIME start = av_rescale_q(ts, base, kUnits) - segmentStart_;
    REFERENCE_TIME stop = start + av_rescale_q(packet_->duration, base, kUnits);
    sample->SetTime(&start, packet_->duration > 0 ? &stop : nullptr);
  } else {
    // Samples are reused, so times left from an earlier packet have to be cleared.
    sample->SetTime(nullptr, nullptr);
  }
  sample->SetSyncPoint((packet_->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
  return S_OK;
}

HRESULT AvPacketStream::SeekTo(int64_t time) {
  return Reposition([&] {
    std::lock_guard<std::mutex> hold(lock_);
    // With stream -1 the target is in AV_TIME_BASE units, so 10000000 becomes 1000000. The
    // backward flag picks a key frame at or before the target, where decoding can start.
    if (format_)
      av_seek_frame(format_, -1, av_rescale_q(time, kUnits, AVRational{1, AV_TIME_BASE}), AVSEEK_FLAG_BACKWARD);
    segmentStart_ = time;
  });
}

// ---- the filter ------------------------------------------------------------------------

AvPacketSource::AvPacketSource(const std::string& file, std::vector<int> streams, int corruptEvery)
    : CSource(u"AvPacketSource", nullptr, CLSID_AvPacketSource) {
  AVFormatContext* format = OpenFile(file);
  if (!format) return;
  // An unknown duration is negative in libavformat and is kept as 0. Two seconds, 2000000 there,
  // become 20000000.
  duration_ = format->duration > 0 ? av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, kUnits) : 0;
  if (streams.empty()) {
    // Video comes first, so its pin is made before the audio pin. A kind the file lacks gives a
    // negative index and no pin.
    for (int kind : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
      const int index = av_find_best_stream(format, AVMediaType(kind), -1, -1, nullptr, 0);
      if (index >= 0) streams.push_back(index);
    }
  }
  HRESULT hr = S_OK;
  for (int index : streams) {
    const CMediaType type = MediaTypeOfStream(format, index);
    auto* pin = new AvPacketStream(this, file, index, type, corruptEvery, &hr);  // the filter owns it
    // With several streams of one kind each gets a pin, but VideoPin and AudioPin answer the
    // first.
    if (type.majortype == MEDIATYPE_Video && !video_) video_ = pin;
    if (type.majortype == MEDIATYPE_Audio && !audio_) audio_ = pin;
  }
  avformat_close_input(&format);
  opened_ = true;
}

HRESULT AvPacketSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AvPacketSource::GetCapabilities(DWORD* caps) {
  *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetDuration;
  return S_OK;
}
HRESULT AvPacketSource::CheckCapabilities(DWORD*) { return S_OK; }
HRESULT AvPacketSource::IsFormatSupported(const GUID* f) { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
HRESULT AvPacketSource::QueryPreferredFormat(GUID* f) {
  *f = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
HRESULT AvPacketSource::GetTimeFormat(GUID* f) { return QueryPreferredFormat(f); }
HRESULT AvPacketSource::IsUsingTimeFormat(const GUID* f) { return IsFormatSupported(f); }
// IsFormatSupported refuses with S_FALSE, which is a success code, so it is turned into a real
// error here.
HRESULT AvPacketSource::SetTimeFormat(const GUID* f) { return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG; }
HRESULT AvPacketSource::GetDuration(LONGLONG* d) {
  *d = duration_;
  return S_OK;
}
HRESULT AvPacketSource::GetStopPosition(LONGLONG* s) { return GetDuration(s); }
HRESULT AvPacketSource::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }
HRESULT AvPacketSource::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }
// Only an absolute current position moves the pins; other requests succeed without effect, and the
// stop position is ignored. A failing pin does not keep the rest from seeking, and the last
// failure is returned. The cast holds because the constructor makes only AvPacketStream pins.
HRESULT AvPacketSource::SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) {
  if (!current || (flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning) return S_OK;
  HRESULT result = S_OK;
  for (CSourceStream* pin : m_paStreams) {
    HRESULT hr = static_cast<AvPacketStream*>(pin)->SeekTo(*current);
    if (FAILED(hr)) result = hr;
  }
  return result;
}
HRESULT AvPacketSource::GetPositions(LONGLONG* c, LONGLONG* s) {
  if (c) *c = 0;
  return s ? GetDuration(s) : S_OK;
}
HRESULT AvPacketSource::GetAvailable(LONGLONG* e, LONGLONG* l) {
  *e = 0;
  return GetDuration(l);
}
HRESULT AvPacketSource::SetRate(double) { return S_OK; }
HRESULT AvPacketSource::GetRate(double* r) {
  *r = 1.0;
  return S_OK;
}
HRESULT AvPacketSource::GetPreroll(LONGLONG* p) {
  *p = 0;
  return S_OK;
}

}  // namespace dectest
