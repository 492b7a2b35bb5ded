// Media objects (DMOs) and the wrapper filter that hosts one in a graph, in COM vtable
// order, with Windows' IIDs. A media object is a synchronous, pull-free transform: the
// wrapper feeds it buffers (ProcessInput) and collects output (ProcessOutput) on the
// streaming thread.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaType.h"
#include "platform/kernel/WinTypes.h"

constexpr IID IID_IMediaBuffer = MakeGuid("59EFF8B9-938C-4A26-82F2-95CB84CDC837");
constexpr IID IID_IMediaObject = MakeGuid("D8AD0F58-5494-4102-97C5-EC798E59BCF4");
constexpr IID IID_IDMOWrapperFilter = MakeGuid("52D6F586-9F0F-4824-8FC8-E32CA04930C2");

class IMediaBuffer : public IUnknown {
 public:
  virtual HRESULT SetLength(DWORD cbLength) = 0;
  virtual HRESULT GetMaxLength(DWORD* pcbMaxLength) = 0;
  virtual HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) = 0;
};

struct DMO_OUTPUT_DATA_BUFFER {
  IMediaBuffer* pBuffer;
  DWORD dwStatus;
  REFERENCE_TIME rtTimestamp;
  REFERENCE_TIME rtTimelength;
};

// ProcessInput flags.
#define DMO_INPUT_DATA_BUFFERF_SYNCPOINT 0x00000001
#define DMO_INPUT_DATA_BUFFERF_TIME 0x00000002
#define DMO_INPUT_DATA_BUFFERF_TIMELENGTH 0x00000004
// DMO_OUTPUT_DATA_BUFFER::dwStatus flags.
#define DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT 0x00000001
#define DMO_OUTPUT_DATA_BUFFERF_TIME 0x00000002
#define DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH 0x00000004
#define DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE 0x01000000
// ProcessOutput flags.
#define DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER 0x00000001
// GetInputStatus flags.
#define DMO_INPUT_STATUSF_ACCEPT_DATA 0x00000001
// SetInputType/SetOutputType flags.
#define DMO_SET_TYPEF_TEST_ONLY 0x00000001
#define DMO_SET_TYPEF_CLEAR 0x00000002

class IMediaObject : public IUnknown {
 public:
  virtual HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) = 0;
  virtual HRESULT GetInputStreamInfo(DWORD dwInputStreamIndex, DWORD* pdwFlags) = 0;
  virtual HRESULT GetOutputStreamInfo(DWORD dwOutputStreamIndex, DWORD* pdwFlags) = 0;
  // DMO_E_NO_MORE_ITEMS past the last type; pmt may be null to test the index. A filled pmt
  // is freed with FreeMediaType (MoFreeMediaType on Windows).
  virtual HRESULT GetInputType(DWORD dwInputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetOutputType(DWORD dwOutputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT SetInputType(DWORD dwInputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
  virtual HRESULT SetOutputType(DWORD dwOutputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
  virtual HRESULT GetInputCurrentType(DWORD dwInputStreamIndex, DMO_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetOutputCurrentType(DWORD dwOutputStreamIndex, DMO_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetInputSizeInfo(DWORD dwInputStreamIndex, DWORD* pcbSize, DWORD* pcbMaxLookahead,
                                   DWORD* pcbAlignment) = 0;
  virtual HRESULT GetOutputSizeInfo(DWORD dwOutputStreamIndex, DWORD* pcbSize, DWORD* pcbAlignment) = 0;
  virtual HRESULT GetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME* prtMaxLatency) = 0;
  virtual HRESULT SetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME rtMaxLatency) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT Discontinuity(DWORD dwInputStreamIndex) = 0;
  virtual HRESULT AllocateStreamingResources() = 0;
  virtual HRESULT FreeStreamingResources() = 0;
  virtual HRESULT GetInputStatus(DWORD dwInputStreamIndex, DWORD* dwFlags) = 0;
  // DMO_E_NOTACCEPTING while output is pending.
  virtual HRESULT ProcessInput(DWORD dwInputStreamIndex, IMediaBuffer* pBuffer, DWORD dwFlags,
                               REFERENCE_TIME rtTimestamp, REFERENCE_TIME rtTimelength) = 0;
  // S_FALSE when no output was produced.
  virtual HRESULT ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                                DWORD* pdwStatus) = 0;
  virtual HRESULT Lock(LONG bLock) = 0;
};

// The wrapper filter (CLSID_DMOWrapperFilter): Init creates the media object by CLSID
// (CoCreateInstance) and gives the filter one pin per stream of the object.
class IDMOWrapperFilter : public IUnknown {
 public:
  virtual HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) = 0;
};

ORX_DECLARE_IID(IMediaBuffer, IID_IMediaBuffer);
ORX_DECLARE_IID(IMediaObject, IID_IMediaObject);
ORX_DECLARE_IID(IDMOWrapperFilter, IID_IDMOWrapperFilter);
