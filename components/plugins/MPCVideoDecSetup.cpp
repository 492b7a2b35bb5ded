// The factory templates of MPCVideoDec.ax: the MPC video decoder (MS-MPEG4, WMV, VC-1) and the MPEG-1/2 video decoder.
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_MpcVideoDecoder),
      DecodingComponentTemplate(CLSID_Mpeg2VideoDecoder),
  };
  return templates;
}
