/*
 * Adapts a media object with one input and one output stream to a transform filter. Init creates
 * the object and the pins; type negotiation and buffer sizing are then passed on to the object.
 * While streaming, Receive feeds it input and DeliverOutput pulls results into downstream samples,
 * looping as long as the object has more. Drain empties the object at a break or at the end of the
 * stream, whereas a flush or stop throws its data away. A pending discontinuity mark is carried
 * from Receive to the next sample actually delivered.
 */
#include "platform/dshow/filters/DmoWrapperFilter.h"

#include <algorithm>
#include <new>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/dshow/filters/SampleMediaBuffer.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

namespace {

// The input pin: a transform input pin that proposes the media object's input types.
class CDmoInputPin final : public CTransformInputPin {
 public:
  CDmoInputPin(CDmoWrapperFilter* filter, HRESULT* phr)
      : CTransformInputPin(u"DMO input pin", filter, phr, u"in0"), wrapper_(filter) {}

  // The filter's own GetMediaType lists output types, so the input pin needs this separate route
  // to the object's input types.
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override {
    return wrapper_->GetInputMediaType(position, pMediaType);
  }

 private:
  CDmoWrapperFilter* wrapper_;  // owns the pin
};

// Times and flags of a graph sample as ProcessInput takes them.
struct InputTiming {
  DWORD flags = 0;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME length = 0;
};

// A sample timed 400,000 to 800,000 gives start 400,000 and length 400,000 with both time flags.
// With VFW_S_NO_STOP_TIME only the start is flagged, and an untimed sample gets neither flag, so
// the zeros left in the fields are not taken for real times.
InputTiming TimingOf(IMediaSample* sample) {
  InputTiming timing;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT hr = sample->GetTime(&start, &stop);
  if (hr == S_OK || hr == VFW_S_NO_STOP_TIME) {
    timing.flags |= DMO_INPUT_DATA_BUFFERF_TIME;
    timing.start = start;
  }
  if (hr == S_OK) {
    timing.flags |= DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
    timing.length = stop - start;
  }
  if (sample->IsSyncPoint() == S_OK) timing.flags |= DMO_INPUT_DATA_BUFFERF_SYNCPOINT;
  return timing;
}

// Puts what ProcessOutput said about a buffer on the graph sample.
void ApplyOutputStatus(const DMO_OUTPUT_DATA_BUFFER& out, IMediaSample* sample) {
  // A timestamp of 1,000,000 with length 400,000 becomes 1,000,000 to 1,400,000; without the
  // length flag only the start is set. Output with no timestamp has its times cleared, because a
  // reused sample could still carry old ones.
  if (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
    REFERENCE_TIME start = out.rtTimestamp;
    REFERENCE_TIME stop = out.rtTimestamp + out.rtTimelength;
    sample->SetTime(&start, (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH) ? &stop : nullptr);
  } else {
    sample->SetTime(nullptr, nullptr);
  }
  sample->SetSyncPoint((out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT) ? TRUE : FALSE);
}

}  // namespace

CDmoWrapperFilter::CDmoWrapperFilter(IUnknown* outer, HRESULT*)
    : CTransformFilter(u"DMO Wrapper Filter", outer, CLSID_DMOWrapperFilter) {}

HRESULT CDmoWrapperFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IDMOWrapperFilter) return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The object is built in a local pointer and stored in dmo_ only after every check has passed. A
// failed Init therefore leaves the filter without visible pins, and Init may be called again.
HRESULT CDmoWrapperFilter::Init(REFCLSID clsidDMO, REFCLSID) {
  CAutoLock hold(&m_csFilter);
  if (dmo_) return E_UNEXPECTED;
  ComPtr<IMediaObject> dmo;
  HRESULT hr = CoCreateInstance(clsidDMO, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                reinterpret_cast<void**>(dmo.GetAddressOf()));
  // Success without an object is turned into a failure, so the code below can use the pointer.
  if (FAILED(hr) || !dmo) {
    if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
    if (DiagEnabled(DiagSeverity::Error))
      Diag(DiagSeverity::Error, "%s: Init cannot create media object %s: CoCreateInstance failed: %s",
           DiagName().c_str(), WideToUtf8(GuidToString(clsidDMO)).c_str(), HResultText(hr).c_str());
    return hr;
  }
  DWORD inputs = 0, outputs = 0;
  hr = dmo->GetStreamCount(&inputs, &outputs);
  if (FAILED(hr)) return hr;
  if (inputs != 1 || outputs != 1) return E_NOTIMPL;  // one pin pair is all the wrapper maps
  if (!CreatePins()) return E_OUTOFMEMORY;
  dmo_ = dmo;
  // Tells existing pin enumerators that their view is out of date, as the pin count has just gone
  // from 0 to 2.
  IncrementPinVersion();
  return S_OK;
}

bool CDmoWrapperFilter::CreatePins() {
  HRESULT hr = S_OK;
  // Each pin is created only if it is missing, so a repeated call keeps a pin made by an earlier
  // attempt that got only halfway.
  if (!m_pInput) m_pInput = new (std::nothrow) CDmoInputPin(this, &hr);
  if (!m_pOutput) m_pOutput = new (std::nothrow) CTransformOutputPin(u"DMO output pin", this, &hr, u"out0");
  return m_pInput && m_pOutput;
}

// The object pointer decides whether pins are visible: CreatePins runs before dmo_ is set, and
// until then both this and GetPin report none.
int CDmoWrapperFilter::GetPinCount() { return dmo_ ? 2 : 0; }

CBasePin* CDmoWrapperFilter::GetPin(int n) { return dmo_ ? CTransformFilter::GetPin(n) : nullptr; }

// --- media types ----------------------------------------------------------------------

HRESULT CDmoWrapperFilter::TakeObjectType(HRESULT hr, AM_MEDIA_TYPE& objectType, CMediaType* type) {
  // Running past the object's last type is the normal end of the list, so it becomes a success
  // code and not an error.
  if (hr == DMO_E_NO_MORE_ITEMS) return VFW_S_NO_MORE_ITEMS;
  if (FAILED(hr)) return hr;
  *type = objectType;
  // The object allocated the format block and the caller must free it; by now the assignment has
  // given `type` its own copy.
  FreeMediaType(objectType);
  return type->IsValid() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDmoWrapperFilter::GetInputMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  if (!dmo_) return E_UNEXPECTED;
  AM_MEDIA_TYPE type{};
  // The object fills `type` while the arguments are evaluated, and TakeObjectType takes it by
  // reference, so it sees the filled type. The same pattern serves the output types.
  return TakeObjectType(dmo_->GetInputType(0, static_cast<DWORD>(position), &type), type, pMediaType);
}

HRESULT CDmoWrapperFilter::GetMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  AM_MEDIA_TYPE type{};
  return TakeObjectType(dmo_->GetOutputType(0, static_cast<DWORD>(position), &type), type, pMediaType);
}

HRESULT CDmoWrapperFilter::CheckInputType(const CMediaType* mtIn) {
  // In test mode an object may refuse a type with S_FALSE, which is a success code, so only S_OK
  // counts as acceptance.
  return dmo_->SetInputType(0, mtIn, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDmoWrapperFilter::CheckTransform(const CMediaType*, const CMediaType* mtOut) {
  // The object judges an output type against the input type set on it.
  return dmo_->SetOutputType(0, mtOut, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDmoWrapperFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  // Flags of 0 really set the type, unlike the test-only calls above. The output check relies on
  // this, as the input type must already be on the object.
  const HRESULT hr = direction == PINDIR_INPUT ? dmo_->SetInputType(0, pmt, 0) : dmo_->SetOutputType(0, pmt, 0);
  return hr == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDmoWrapperFilter::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT)
    dmo_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
  else
    dmo_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
  return S_OK;
}

// Combines the caller's wishes with the object's needs by taking the larger of each, and at least
// 1. A request for 0 buffers of 0 bytes with an object size of 4096 becomes 1 buffer of 4096
// bytes.
HRESULT CDmoWrapperFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  DWORD size = 0, alignment = 1;
  HRESULT hr = dmo_->GetOutputSizeInfo(0, &size, &alignment);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES request = *pprop;
  request.cBuffers = std::max<LONG>(request.cBuffers, 1);
  request.cbBuffer = std::max<LONG>({request.cbBuffer, static_cast<LONG>(size), 1});
  request.cbAlign = std::max<LONG>({request.cbAlign, static_cast<LONG>(alignment), 1});
  ALLOCATOR_PROPERTIES actual{};
  hr = pAllocator->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed yet grant less than was asked, and a smaller buffer might not hold
  // the object's output.
  if (actual.cBuffers < request.cBuffers || actual.cbBuffer < request.cbBuffer) return E_FAIL;
  return S_OK;
}

// --- streaming ------------------------------------------------------------------------

HRESULT CDmoWrapperFilter::StartStreaming() {
  // A mark can be left over if the last run stopped before any output followed the break; it must
  // not land on this run's first sample.
  discontinuity_ = false;
  const HRESULT hr = dmo_->AllocateStreamingResources();
  return hr == E_NOTIMPL ? S_OK : hr;  // objects without streaming resources may say so
}

HRESULT CDmoWrapperFilter::StopStreaming() {
  dmo_->Flush();  // data held from this run must not come out in the next
  const HRESULT hr = dmo_->FreeStreamingResources();
  return hr == E_NOTIMPL ? S_OK : hr;
}

HRESULT CDmoWrapperFilter::Receive(IMediaSample* pSample) {
  if (!m_pOutput->IsConnected()) return S_OK;  // nowhere to go
  if (pSample->IsDiscontinuity() == S_OK) {
    // What the object holds belongs before the break: let it out first.
    HRESULT hr = Drain();
    // S_FALSE from downstream also leaves here, so upstream learns that no more data is wanted and
    // the new sample is not fed in.
    if (hr != S_OK) return hr;
    discontinuity_ = true;
  }
  const InputTiming timing = TimingOf(pSample);
  auto buffer = MakeComObject<SampleMediaBuffer>(pSample);
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = dmo_->ProcessInput(0, buffer.Get(), timing.flags, timing.start, timing.length);
  if (hr == DMO_E_NOTACCEPTING) {
    // Output of earlier input is still pending: collect it, then offer the input again.
    hr = DeliverOutput(false);
    if (hr != S_OK) return hr;
    // The retry happens once. A second DMO_E_NOTACCEPTING is a failure code and falls into the
    // error report below.
    hr = dmo_->ProcessInput(0, buffer.Get(), timing.flags, timing.start, timing.length);
  }
  if (FAILED(hr)) {
    NotifyStreamError(m_pInput, "IMediaObject::ProcessInput", hr);
    return hr;
  }
  // Returning S_FALSE unchanged would tell upstream to stop sending.
  if (hr == S_FALSE) return S_OK;  // the object says there is nothing to process
  return DeliverOutput(false);
}

HRESULT CDmoWrapperFilter::DeliverOutput(bool draining) {
  for (;;) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;  // stopping: the allocator was decommitted
    ComPtr<IMediaSample> sample;
    sample.Attach(out);
    // The length afterwards shows whether the object wrote anything, so a value left from the
    // sample's earlier use must go first.
    sample->SetActualDataLength(0);
    DMO_OUTPUT_DATA_BUFFER data{};
    {
      // The buffer object lives only in this block, so the wrapper's own reference is gone before
      // delivery. Afterwards only the status and times in `data` are read, not its buffer pointer.
      auto buffer = MakeComObject<SampleMediaBuffer>(sample.Get());
      if (!buffer) return E_OUTOFMEMORY;
      data.pBuffer = buffer.Get();
      DWORD status = 0;
      hr = dmo_->ProcessOutput(0, 1, &data, &status);
    }
    if (FAILED(hr)) {
      NotifyStreamError(m_pOutput, "IMediaObject::ProcessOutput", hr);
      return hr;
    }
    const bool produced = hr == S_OK && sample->GetActualDataLength() > 0;
    if (produced) {
      ApplyOutputStatus(data, sample.Get());
      sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
      // Cleared only once a sample carries the mark; rounds that produce nothing leave it waiting.
      discontinuity_ = false;
      hr = m_pOutput->Deliver(sample.Get());
      if (hr != S_OK) return hr;
    }
    const bool pending = (data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
    // In a normal pass, output flagged incomplete is delivered and another round follows; the
    // first round without the flag ends the loop. When draining, the flag is ignored and only an
    // empty round ends it. An empty round always stops, even if flagged incomplete, which prevents
    // endless spinning.
    if (!produced || !(pending || draining)) return S_OK;
  }
}

HRESULT CDmoWrapperFilter::Drain() {
  // Tells the object that no more input belongs to this stretch, so it releases data it was
  // holding back for later samples.
  const HRESULT hr = dmo_->Discontinuity(0);
  if (FAILED(hr)) {
    NotifyStreamError(m_pInput, "IMediaObject::Discontinuity", hr);
    return hr;
  }
  return DeliverOutput(true);
}

HRESULT CDmoWrapperFilter::EndOfStream() {
  if (m_pOutput->IsConnected()) Drain();  // errors are reported by Drain; the end is passed on
  return CTransformFilter::EndOfStream();
}

HRESULT CDmoWrapperFilter::BeginFlush() {
  // The order matters: taking the receive lock first could deadlock, waiting for a Receive that is
  // itself blocked until the base class starts the flush.
  const HRESULT hr = CTransformFilter::BeginFlush();  // releases a Receive blocked downstream
  CAutoLock hold(&m_csReceive);                       // waits for a Receive in progress
  dmo_->Flush();
  // Reset under the receive lock, so no Receive can be setting or using the mark at the same time.
  discontinuity_ = false;
  return hr;
}
