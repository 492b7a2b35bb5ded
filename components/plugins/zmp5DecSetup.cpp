// The factory template of zmp5Dec.ax: the RealVideo decoder ("rmvb V-Decoder").
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_RealVideoDecoder),
  };
  return templates;
}
