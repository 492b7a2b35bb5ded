// The DMO wrapper (CLSID_DMOWrapperFilter): a transform filter that hosts a media object
// (DMO, DmoInterfaces.h) in a graph.
//
// IDMOWrapperFilter::Init creates the media object by class id (CoCreateInstance; the
// category only names the object's registry folder on other platforms and is not used) and
// gives the filter its two pins, "in0" and "out0", mapped to the object's input and output
// stream 0; objects with another number of streams are refused (E_NOTIMPL). Before Init
// the filter has no pins. Init is answered once; a second call is E_UNEXPECTED.
//
// Negotiation goes through the object: the input pin proposes the object's input types
// (GetInputType) and accepts what SetInputType accepts in test mode; the output pin proposes
// the object's output types for the input type set (GetOutputType) and accepts what
// SetOutputType accepts. Connecting sets the type on the object; disconnecting clears it.
// The output buffers are sized by GetOutputSizeInfo.
//
// Streaming, on the upstream thread: each input sample goes to ProcessInput as a buffer
// over the sample (no copy), with its start time, its length (stop - start) and its sync
// point flag; then ProcessOutput fills output samples while the object says more is
// pending (DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE). An output sample carries the time, length
// and sync point flag the object gives it. End of stream drains the object (Discontinuity,
// then ProcessOutput until it gives nothing) before it is passed on; so does an input
// sample marked as a discontinuity, before it goes in, and the first output after it is
// marked as a discontinuity. A flush, and a stop, discard what the object holds
// (Flush). An error of the object ends the stream with EC_ERRORABORT.
//
// Locks: the filter lock `m_csFilter` then the receive lock `m_csReceive` (the transform
// base's order). Every call into the object that processes or discards data runs under
// `m_csReceive`, which serialises them as a media object requires; type calls run while
// the filter is stopped, or on the streaming thread for a type carried by a sample.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/TransformFilter.h"

class CDmoWrapperFilter final : public CTransformFilter, public IDMOWrapperFilter {
 public:
  CDmoWrapperFilter(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IDMOWrapperFilter
  HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

  // The input types the object proposes (for the input pin).
  HRESULT GetInputMediaType(int position, CMediaType* pMediaType);

 private:
  bool CreatePins() override;
  // Collects output until the object has none pending (`draining`: until it gives
  // nothing at all) and delivers it. S_FALSE when downstream wants no more.
  HRESULT DeliverOutput(bool draining);
  // Discontinuity, then everything the object still holds (an error of the object is
  // reported with EC_ERRORABORT).
  HRESULT Drain();
  // Moves a media type the object filled into `type` (freeing the object's format block).
  static HRESULT TakeObjectType(HRESULT hr, AM_MEDIA_TYPE& objectType, CMediaType* type);

  // Set once by Init under the filter lock and then never changed, so the streaming
  // thread reads it without a lock. Owns a reference to the object.
  ComPtr<IMediaObject> dmo_;
  bool discontinuity_ = false;  // under m_csReceive: the next output sample is one
};
