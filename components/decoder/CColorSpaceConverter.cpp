/*
 * Negotiates uncompressed picture types and rewrites each input picture into the agreed output
 * layout. ReadVideoBlock and the two format tables turn a media type into plain numbers, and
 * LayoutOf turns those into plane offsets and pitches; CheckInputType and SetMediaType both rely
 * on it, so an accepted type can also be stored. The input type must be set first, because target_
 * takes its picture size from source_. DecideBufferSize then sizes the buffers from target_, and
 * Transform adds the sample's address to the stored offsets before writer_ converts.
 */
#include "components/decoder/CColorSpaceConverter.h"

#include <new>
#include <optional>

#include "components/decoder/CodecInput.h"
#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"

namespace {

// The picture header, source and target rectangles of a VIDEOINFOHEADER(2) video type.
struct VideoBlock {
  const BITMAPINFOHEADER* bmi = nullptr;
  RECT source{};
  RECT target{};
  REFERENCE_TIME frameTime = 0;
};

// Checks cbFormat before each cast, so a truncated format block is refused instead of read past
// its end. The returned bmi points into type.pbFormat and must not outlive the type.
std::optional<VideoBlock> ReadVideoBlock(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video || !type.pbFormat) return std::nullopt;
  VideoBlock block;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    block = {&vih->bmiHeader, vih->rcSource, vih->rcTarget, vih->AvgTimePerFrame};
  } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    block = {&vih->bmiHeader, vih->rcSource, vih->rcTarget, vih->AvgTimePerFrame};
  } else {
    return std::nullopt;
  }
  const int64_t width = block.bmi->biWidth;
  // Widened to 64 bits before negating, since the smallest 32-bit height has no positive int
  // counterpart. Such a height then fails the limit below, which is why Height can negate in plain
  // int afterwards.
  const int64_t height = block.bmi->biHeight < 0 ? -int64_t(block.bmi->biHeight) : int64_t(block.bmi->biHeight);
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return std::nullopt;
  return block;
}

int Height(const BITMAPINFOHEADER& bmi) { return bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight; }

struct InputFormat {
  const GUID* subtype;
  AVPixelFormat format;
  int bits;  // per pixel of the first plane's packing (for RGB row pitch), or 8 for planar
  bool rgb;
};

// Windows RGB types store blue first in memory, hence the BGR names on the FFmpeg side. YV12 and
// I420 share a pixel format because only the order of their chroma planes differs, which LayoutOf
// expresses through the offsets.
const InputFormat kInputs[] = {
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 8, false},    {&MEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P, 8, false},
    {&MEDIASUBTYPE_IYUV, AV_PIX_FMT_YUV420P, 8, false},    {&MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 8, false},
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false},   {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false},
    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, true},     {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGR0, 32, true},
    {&MEDIASUBTYPE_ARGB32, AV_PIX_FMT_BGRA, 32, true},     {&MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16, true},
    {&MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, 16, true},
};

const InputFormat* FindInput(REFGUID subtype) {
  for (const InputFormat& input : kInputs)
    if (*input.subtype == subtype) return &input;
  return nullptr;
}

struct OutputFormat {
  const GUID* subtype;
  PictureLayout layout;
  // Goes into biBitCount. For 4:2:0 it is an average: 8 bits of luma plus two 8-bit chroma samples
  // shared by four pixels, 8 + 16 / 4 = 12.
  WORD bits;
};

// GetMediaType offers the entries in this order, and FindOutput addresses I420 by its index, so
// moving an entry affects both.
const OutputFormat kOutputs[] = {
    {&MEDIASUBTYPE_YV12, PictureLayout::Yv12, 12},
    {&MEDIASUBTYPE_I420, PictureLayout::I420, 12},
    {&MEDIASUBTYPE_RGB32, PictureLayout::Rgb32, 32},
};

const OutputFormat* FindOutput(REFGUID subtype) {
  if (subtype == MEDIASUBTYPE_IYUV) return &kOutputs[1];
  for (const OutputFormat& output : kOutputs)
    if (*output.subtype == subtype) return &output;
  return nullptr;
}

}  // namespace

// The input buffer's planes: pitches, and offsets into a sample's buffer (the pointers are
// added per sample); nothing when the type is not one the converter reads.
std::optional<CColorSpaceConverter::InputLayout> CColorSpaceConverter::LayoutOf(const AM_MEDIA_TYPE& type) {
  std::optional<VideoBlock> block = ReadVideoBlock(type);
  const InputFormat* input = FindInput(type.subtype);
  if (!block || !input) return std::nullopt;
  const BITMAPINFOHEADER& bmi = *block->bmi;
  InputLayout layout;
  PicturePlanes& planes = layout.planes;
  size_t* offsets = layout.offsets;
  planes.format = input->format;
  planes.width = bmi.biWidth;
  planes.height = Height(bmi);
  const size_t rows = size_t(planes.height);
  size_t& bytes = layout.bytes;
  if (input->rgb) {
    planes.pitch[0] = int(DibWidthBytes(bmi.biWidth, WORD(input->bits)));
    bytes = size_t(planes.pitch[0]) * rows;
  } else if (input->format == AV_PIX_FMT_YUV420P) {
    // Chroma sides are halved and rounded up, so an odd edge keeps its chroma sample: width 5
    // gives pitch 3. For 720x480 YV12, luma takes 345600 bytes and each chroma plane 86400: V
    // starts at 345600, U at 432000, and a sample needs 518400 bytes.
    const int chromaPitch = (bmi.biWidth + 1) / 2;
    const size_t luma = size_t(bmi.biWidth) * rows, chroma = size_t(chromaPitch) * ((rows + 1) / 2);
    const bool yv12 = type.subtype == MEDIASUBTYPE_YV12;
    planes.pitch[0] = bmi.biWidth;
    planes.pitch[1] = planes.pitch[2] = chromaPitch;
    offsets[1] = luma + (yv12 ? chroma : 0);  // U
    offsets[2] = luma + (yv12 ? 0 : chroma);  // V
    bytes = luma + 2 * chroma;
  } else if (input->format == AV_PIX_FMT_NV12) {
    // U and V are interleaved in one plane, so its rows are as long as the luma rows and there are
    // half as many.
    const size_t luma = size_t(bmi.biWidth) * rows;
    planes.pitch[0] = planes.pitch[1] = bmi.biWidth;
    offsets[1] = luma;
    bytes = luma + size_t(bmi.biWidth) * ((rows + 1) / 2);
  } else {  // packed 4:2:2
    planes.pitch[0] = bmi.biWidth * 2;
    bytes = size_t(planes.pitch[0]) * rows;
  }
  // Bottom-up RGB: start at the last row and walk upwards.
  if (input->rgb && bmi.biHeight > 0) {
    // For 640x480 RGB32 the pitch is 2560, so the offset becomes 2560 * 479 = 1226240 and the
    // pitch -2560. The byte count was taken before the sign change and stays positive.
    offsets[0] = size_t(planes.pitch[0]) * (rows - 1);
    planes.pitch[0] = -planes.pitch[0];
  }
  return layout;
}

CUnknown* CColorSpaceConverter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CColorSpaceConverter(outer);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CColorSpaceConverter::CColorSpaceConverter(IUnknown* outer)
    : CTransformFilter(u"color conver Source", outer, CLSID_ColorSpaceConverter) {}

HRESULT CColorSpaceConverter::CheckInputType(const CMediaType* mtIn) {
  if (LayoutOf(*mtIn)) return S_OK;
  Diag(DiagSeverity::Warning,
       "color conver Source: pin \"XForm In\": CheckInputType refused a type that is not "
       "uncompressed video of a known layout");
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColorSpaceConverter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  std::optional<VideoBlock> in = ReadVideoBlock(*mtIn);
  std::optional<VideoBlock> out = ReadVideoBlock(*mtOut);
  const OutputFormat* output = FindOutput(mtOut->subtype);
  if (!in || !out || !output || !LayoutOf(*mtIn)) return VFW_E_TYPE_NOT_ACCEPTED;
  // biWidth carries the row pitch, so downstream may ask for wider rows than the picture: 720 in
  // and 768 out passes, 704 out does not. Heights are compared without their sign, which only
  // gives the row order.
  if (out->bmi->biWidth < in->bmi->biWidth || Height(*out->bmi) != Height(*in->bmi)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (output->layout != PictureLayout::Rgb32 && out->bmi->biHeight < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CColorSpaceConverter::GetMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  if (position >= int(2 * std::size(kOutputs))) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& inType = m_pInput->CurrentMediaType();
  std::optional<VideoBlock> in = ReadVideoBlock(inType);
  if (!in) return E_UNEXPECTED;
  // Positions 0 to 2 use VIDEOINFOHEADER and 3 to 5 VIDEOINFOHEADER2. Position 4 gives 4 % 3 = 1,
  // I420, and 4 >= 3 selects the second header kind.
  const OutputFormat& output = kOutputs[size_t(position) % std::size(kOutputs)];
  const bool vih2 = position >= int(std::size(kOutputs));
  PictureGeometry g;
  g.layout = output.layout;
  g.width = in->bmi->biWidth;
  g.height = Height(*in->bmi);
  // The pitch is in bytes. Planar rows are rounded up to an even length so that a chroma row is
  // exactly half of one: width 5 gives pitch 6.
  g.pitch = output.layout == PictureLayout::Rgb32 ? g.width * 4 : (g.width + 1) & ~1;
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(output.subtype);
  mt.SetTemporalCompression(FALSE);
  mt.SetSampleSize(ULONG(PictureBufferBytes(g)));
  BITMAPINFOHEADER* bmi = nullptr;
  if (vih2) {
    mt.SetFormatType(&FORMAT_VideoInfo2);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (!vih) return E_OUTOFMEMORY;
    // Carries over the fields VideoBlock does not hold, such as aspect ratio and interlace flags.
    // The picture header copied along describes the input, so it is cleared and rebuilt below.
    if (inType.formattype == FORMAT_VideoInfo2) std::memcpy(vih, inType.pbFormat, sizeof(VIDEOINFOHEADER2));
    vih->rcSource = in->source;
    vih->rcTarget = in->target;
    vih->AvgTimePerFrame = in->frameTime;
    bmi = &vih->bmiHeader;
  } else {
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    vih->rcSource = in->source;
    vih->rcTarget = in->target;
    vih->AvgTimePerFrame = in->frameTime;
    bmi = &vih->bmiHeader;
  }
  *bmi = BITMAPINFOHEADER{};
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = output.layout == PictureLayout::Rgb32 ? g.width : g.pitch;
  bmi->biHeight = g.height;
  bmi->biPlanes = 1;
  bmi->biBitCount = output.bits;
  bmi->biCompression = output.layout == PictureLayout::Rgb32 ? BI_RGB : output.subtype->Data1;
  bmi->biSizeImage = DWORD(PictureBufferBytes(g));
  *pMediaType = mt;
  return S_OK;
}

HRESULT CColorSpaceConverter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction == PINDIR_INPUT) {
    std::optional<InputLayout> layout = LayoutOf(*pmt);
    if (!layout) return VFW_E_TYPE_NOT_ACCEPTED;
    source_ = *layout;
    return S_OK;
  }
  std::optional<VideoBlock> out = ReadVideoBlock(*pmt);
  const OutputFormat* output = FindOutput(pmt->subtype);
  if (!out || !output) return VFW_E_TYPE_NOT_ACCEPTED;
  target_.layout = output->layout;
  // The picture size comes from the input and the pitch from the agreed type, so the surplus is
  // padding: 720 in and biWidth 768 out gives width 720 with pitch 768, or 3072 bytes for RGB32.
  target_.width = source_.planes.width;
  target_.height = source_.planes.height;
  target_.pitch = output->layout == PictureLayout::Rgb32 ? out->bmi->biWidth * 4 : out->bmi->biWidth;
  target_.bottomUp = output->layout == PictureLayout::Rgb32 && out->bmi->biHeight > 0;
  return S_OK;
}

HRESULT CColorSpaceConverter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  const size_t bytes = PictureBufferBytes(target_);
  // cbBuffer is a signed 32-bit LONG, so a larger picture cannot be requested. The maxima below
  // keep any higher demand already in pprop.
  if (bytes == 0 || bytes > size_t(INT32_MAX)) return E_FAIL;
  ALLOCATOR_PROPERTIES request = *pprop;
  request.cBuffers = std::max<LONG>(request.cBuffers, 2);
  request.cbBuffer = std::max<LONG>(request.cbBuffer, LONG(bytes));
  request.cbAlign = std::max<LONG>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may report success and still grant smaller buffers than requested.
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CColorSpaceConverter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* in = nullptr;
  BYTE* out = nullptr;
  if (FAILED(pIn->GetPointer(&in)) || FAILED(pOut->GetPointer(&out))) return E_POINTER;
  const LONG length = pIn->GetActualDataLength();
  if (length < 0 || size_t(length) < source_.bytes) {
    // A short picture is dropped rather than read past its end.
    Diag(DiagSeverity::Warning,
         "color conver Source: pin \"XForm In\": a sample of %ld bytes is shorter than "
         "its picture (%zu bytes) and is dropped",
         long(length), source_.bytes);
    // In the transform base S_FALSE skips delivery of this sample without stopping the stream, as
    // a failure code would.
    return S_FALSE;
  }
  // Works on a copy, so source_ never holds the address of a sample. A nonzero pitch marks a plane
  // in use; the test is not > 0 because bottom-up RGB has a negative pitch.
  PicturePlanes source = source_.planes;
  for (int i = 0; i < 4; ++i)
    if (source.pitch[i] != 0) source.data[i] = in + source_.offsets[i];
  if (!writer_.Write(source, target_, out, size_t(pOut->GetSize()))) {
    Diag(DiagSeverity::Error, "color conver Source: pin \"XForm Out\": libswscale could not convert the picture");
    return E_FAIL;
  }
  pOut->SetActualDataLength(LONG(PictureBufferBytes(target_)));
  return S_OK;
}
