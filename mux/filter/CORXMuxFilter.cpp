#include "mux/filter/CORXMuxFilter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "mux/MuxMediaType.h"
#include "mux/filter/CORXMuxIPin.h"
#include "mux/filter/CORXMuxOPin.h"
#include "mux/filter/MuxEncoderSettings.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FreeStandingSample.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"

namespace {

// Output buffers: at least 5 of 1,024,000 bytes, so that one write of the engine (a packet
// of up to 2 MiB) goes out in a few samples.
constexpr LONG kMinOutputBuffers = 5;
constexpr LONG kMinOutputBufferSize = 1024000;

// The encoder's settings record is 52 bytes; the mux hands it a larger zeroed buffer so
// that an encoder with a longer record cannot write past it.
constexpr size_t kSettingsBufferSize = 1024;

MuxMediaTypeView ViewOf(const AM_MEDIA_TYPE& type) {
  MuxMediaTypeView view;
  view.majorType = type.majortype;
  view.subtype = type.subtype;
  view.formatType = type.formattype;
  view.format = type.pbFormat;
  view.formatSize = type.pbFormat ? type.cbFormat : 0;
  return view;
}

// A sample that no allocator pool waits for is queued by the engine itself, not copied
// (see IFreeStandingSample): the demuxed packets of a remux cross the mux with one copy.
bool IsFreeStanding(IMediaSample* sample) {
  ComPtr<IFreeStandingSample> marker;
  return SUCCEEDED(sample->QueryInterface(IID_IFreeStandingSample, reinterpret_cast<void**>(marker.GetAddressOf())));
}

// A reference to `sample` for the engine, which releases it once it has written the bytes
// (or dropped them), on its writer thread or the thread that flushes or stops.
MuxHeldBuffer Hold(IMediaSample* sample) {
  sample->AddRef();
  return {sample, [](void* owner) { static_cast<IMediaSample*>(owner)->Release(); }};
}

}  // namespace

CUnknown* CORXMuxFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  CORXMuxFilter* filter = new (std::nothrow) CORXMuxFilter(outer, phr);
  if (!filter || !filter->Construct()) {
    delete filter;
    if (phr) *phr = E_FAIL;
    return nullptr;
  }
  if (phr) *phr = S_OK;
  return filter;
}

CORXMuxFilter::CORXMuxFilter(IUnknown* outer, HRESULT* phr)
    : CBaseFilter(u"ORX Mux Filter", outer, &filterLock_, CLSID_ORXMuxFilter, phr) {}

bool CORXMuxFilter::Construct() {
  try {
    HRESULT hr = S_OK;
    output_ = std::make_unique<CORXMuxOPin>(this, &filterLock_, &hr);
    {
      CAutoLock pins(&pinsLock_);
      for (int index = 0; index < kInputCount; ++index)
        inputs_.push_back(std::make_unique<CORXMuxIPin>(this, &filterLock_, &hr, index));
    }
    if (FAILED(hr)) return false;
    mux_.reset(CreateMux());
    if (!mux_) return false;
    mux_->SetNotify(this);
    const MuxStreamDesc empty;
    for (int index = 0; index < kInputCount; ++index)
      if (mux_->AddStream(&empty, nullptr) != index) return false;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

CORXMuxFilter::~CORXMuxFilter() {
  // A filter released without being stopped still has a writer thread that writes
  // through the output pin: finish it while the pins exist.
  if (mux_) mux_->StopWriting();
  output_.reset();
  {
    CAutoLock pins(&pinsLock_);
    inputs_.clear();
  }
  if (mux_) {
    while (mux_->GetStreamCount() > 0) mux_->RemoveStream(0);
    mux_.reset();
  }
}

HRESULT CORXMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IORXMuxFilter) return GetInterface(static_cast<IORXMuxFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CORXMuxFilter::GetPinCount() {
  CAutoLock pins(&pinsLock_);
  return int(inputs_.size()) + 1;
}

CBasePin* CORXMuxFilter::GetPin(int n) {
  CAutoLock pins(&pinsLock_);
  const int inputs = int(inputs_.size());
  if (n >= 0 && n < inputs) return inputs_[n].get();
  if (n == inputs) return output_.get();
  return nullptr;
}

MuxStreamDesc CORXMuxFilter::Describe(const AM_MEDIA_TYPE& type) {
  MuxCodecNames names;
  {
    CAutoLock hold(&namesLock_);
    names = names_;
  }
  MuxStreamDesc desc;
  DescribeMuxMediaType(ViewOf(type), names.videoName, names.audioName, desc);
  return desc;
}

HRESULT CORXMuxFilter::CheckInputType(int pin, const CMediaType* type) {
  if (!type) return E_POINTER;
  if (Describe(*type).kind != kMuxKindVideo) return S_OK;
  // One video stream per file: refuse a second video connection.
  CAutoLock pins(&pinsLock_);
  for (const auto& other : inputs_) {
    if (other->Index() == pin || !other->IsConnected()) continue;
    if (Describe(other->CurrentMediaType()).kind == kMuxKindVideo) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CORXMuxFilter::CheckOutputType(const CMediaType* type) {
  if (!type) return E_POINTER;
  return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CORXMuxFilter::GetOutputType(int position, CMediaType* type) {
  if (!type) return E_POINTER;
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  *type = CMediaType(MEDIATYPE_Stream);
  type->SetSubtype(&GUID_NULL);
  return S_OK;
}

HRESULT CORXMuxFilter::DecideOutputBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  ALLOCATOR_PROPERTIES wanted{};
  wanted.cBuffers = std::max(request->cBuffers, kMinOutputBuffers);
  wanted.cbBuffer = std::max(request->cbBuffer, kMinOutputBufferSize);
  wanted.cbAlign = 1;
  wanted.cbPrefix = request->cbPrefix;
  // Whatever the allocator grants, OnMuxWrite splits writes by the buffers it gets.
  ALLOCATOR_PROPERTIES actual{};
  allocator->SetProperties(&wanted, &actual);
  return S_OK;
}

HRESULT CORXMuxFilter::ReceiveSample(int pin, IMediaSample* sample) {
  gate_.Pass(pin);
  if (aborted_.load()) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_FAIL;
  const LONG length = sample->GetActualDataLength();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  // A sample without a start time takes the time of its stream's previous packet.
  const int64_t time = (timed == S_OK || timed == VFW_S_NO_STOP_TIME) ? start + timeOffsets_[pin].load() : kMuxNoTime;
  const uint8_t sync = sample->IsSyncPoint() == S_OK ? 1 : 0;
  const uint8_t discontinuity = sample->IsDiscontinuity() == S_OK ? 1 : 0;
  const MuxResult result = IsFreeStanding(sample)
                               ? mux_->PutHeldSample(pin, data, length, time, sync, discontinuity, Hold(sample))
                               : mux_->PutSample(pin, data, length, time, sync, discontinuity);
  if (result == MuxResult::Ok) return S_OK;
  // A refusal is what a flush or a stop does to a waiting producer: it answers the code of a
  // stopping filter, which upstream filters end their branch on quietly, so that a user's
  // stop is not reported as a failed run. Anything else is a fault.
  const bool stopping = result == MuxResult::Refused;
  const HRESULT hr = stopping ? VFW_E_WRONG_STATE : E_FAIL;
  const DiagSeverity severity = stopping ? DiagSeverity::Debug : DiagSeverity::Error;
  if (DiagEnabled(severity))
    Diag(severity, "%s pin \"%d\": the mux engine's PutSample of %ld bytes answered %s; Receive fails with %s",
         DiagName().c_str(), pin + 1, static_cast<long>(length), MuxResultText(result), HResultText(hr).c_str());
  return hr;
}

HRESULT CORXMuxFilter::InputEndOfStream(int pin) {
  mux_->PutEndOfStream(pin);
  return S_OK;
}

HRESULT CORXMuxFilter::InputBeginFlush(int pin) {
  gate_.BeginFlush(pin);
  mux_->BeginStreamFlush(pin);
  return S_OK;
}

HRESULT CORXMuxFilter::InputEndFlush(int pin) {
  gate_.EndFlush(pin);
  mux_->EndStreamFlush(pin);
  return S_OK;
}

HRESULT CORXMuxFilter::InputNewSegment(int, REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

int32_t CORXMuxFilter::UpstreamHeaderFlags(CORXMuxIPin* pin) {
  IPin* upstreamPin = pin->GetConnected();
  if (!upstreamPin) return 0;
  PIN_INFO info{};
  if (FAILED(upstreamPin->QueryPinInfo(&info)) || !info.pFilter) return 0;
  ComPtr<IBaseFilter> upstream;
  upstream.Attach(info.pFilter);  // QueryPinInfo's reference
  ComPtr<IMuxEncoderSettings> settings;
  if (FAILED(upstream->QueryInterface(IID_IMuxEncoderSettings, reinterpret_cast<void**>(settings.GetAddressOf()))))
    return 0;
  alignas(8) uint8_t record[kSettingsBufferSize] = {};
  if (settings->GetSettings(record) != S_OK) return 0;
  int32_t value = 0;
  std::memcpy(&value, record + kMuxEncoderSettingsHeaderFlagsOffset, sizeof(value));
  return value;
}

int32_t CORXMuxFilter::PrepareStreams() {
  for (int32_t stream = 0, n = mux_->GetStreamCount(); stream < n; ++stream) mux_->EnableStream(stream, 0);
  int32_t headerFlags = 0;
  CAutoLock pins(&pinsLock_);
  for (const auto& pin : inputs_) {
    if (!pin->IsConnected()) continue;
    const MuxStreamDesc desc = Describe(pin->CurrentMediaType());
    mux_->SetStreamDesc(pin->Index(), &desc);
    mux_->EnableStream(pin->Index(), 1);
    headerFlags = std::max(headerFlags, UpstreamHeaderFlags(pin.get()));
  }
  return headerFlags;
}

HRESULT CORXMuxFilter::Pause() {
  CAutoLock hold(&filterLock_);
  gate_.Close();
  if (m_State != State_Stopped) return CBaseFilter::Pause();

  mux_->SetHeaderFlags(PrepareStreams());
  // The writer thread writes the file head as soon as it starts, so the output
  // allocator is committed first; otherwise those first bytes could meet a decommitted
  // allocator and be lost.
  const bool outputActive = output_->IsConnected() && SUCCEEDED(output_->Active());
  const MuxResult started = mux_->StartWriting();
  aborted_ = false;
  if (started != MuxResult::Ok) {
    if (outputActive) output_->Inactive();
    if (DiagEnabled(DiagSeverity::Error))
      Diag(DiagSeverity::Error, "%s: Pause: the mux engine's StartWriting answered %s; Pause fails with E_FAIL",
           DiagName().c_str(), MuxResultText(started));
    return E_FAIL;
  }
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) {
    mux_->StopWriting();
    if (outputActive) output_->Inactive();
  }
  return hr;
}

HRESULT CORXMuxFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock hold(&filterLock_);
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr)) gate_.Open();
  return hr;
}

HRESULT CORXMuxFilter::Stop() {
  CAutoLock hold(&filterLock_);
  gate_.Open();  // before anything that waits for a producer
  if (m_State == State_Stopped) return S_OK;
  {
    CAutoLock pins(&pinsLock_);
    for (const auto& pin : inputs_)
      if (pin->IsConnected()) pin->Inactive();
  }
  if (output_->IsConnected()) output_->Inactive();
  // After an Abort the engine has already finished the file.
  if (!aborted_.load()) mux_->StopWriting();
  m_State = State_Stopped;
  return S_OK;
}

HRESULT CORXMuxFilter::GetCodecNames(MuxCodecNames* names) {
  CAutoLock hold(&namesLock_);
  *names = names_;
  return S_OK;
}

HRESULT CORXMuxFilter::SetCodecNames(const MuxCodecNames* names) {
  CAutoLock hold(&namesLock_);
  names_ = *names;
  return S_OK;
}

HRESULT CORXMuxFilter::SetStreamTimeOffset(uint32_t index, int64_t offset) {
  if (index >= kInputCount) return E_FAIL;
  timeOffsets_[index] = offset;
  return S_OK;
}

HRESULT CORXMuxFilter::Abort() {
  // The flag goes up first, so that samples arriving while the writer finishes the
  // file are dropped quietly instead of being refused by the closing engine.
  aborted_ = true;
  gate_.Open();
  mux_->StopWriting();
  CAutoLock hold(&namesLock_);
  names_ = MuxCodecNames{};
  return S_OK;
}

int32_t CORXMuxFilter::OnMuxEnd() {
  DeliverPending();
  output_->DeliverEndOfStream();
  return 0;
}

int32_t CORXMuxFilter::OnMuxWrite(uint64_t offset, int32_t length, const uint8_t* data) {
  if (!output_->IsConnected()) return 0;
  while (length > 0) {
    if (pending_.sample && (pending_.used == pending_.size || pending_.offset + uint64_t(pending_.used) != offset))
      DeliverPending();
    if (!pending_.sample) {
      ComPtr<IMediaSample> sample;
      if (FAILED(output_->GetDeliveryBuffer(sample.GetAddressOf(), nullptr, nullptr, 0)) || !sample) return -1;
      BYTE* buffer = nullptr;
      const LONG size = sample->GetSize();
      if (FAILED(sample->GetPointer(&buffer)) || size <= 0) return -1;
      pending_ = PendingOutput{std::move(sample), buffer, size, 0, offset};
    }
    const int32_t n = std::min<int32_t>(pending_.size - pending_.used, length);
    std::memcpy(pending_.buffer + pending_.used, data, size_t(n));
    pending_.used += n;
    offset += uint64_t(n);
    data += n;
    length -= n;
  }
  return 0;
}

void CORXMuxFilter::DeliverPending() {
  if (!pending_.sample) return;
  const PendingOutput out = std::exchange(pending_, PendingOutput{});
  out.sample->SetActualDataLength(out.used);
  REFERENCE_TIME start = REFERENCE_TIME(out.offset);
  REFERENCE_TIME stop = start + out.used;
  out.sample->SetTime(&start, &stop);
  output_->Deliver(out.sample.Get());
}
