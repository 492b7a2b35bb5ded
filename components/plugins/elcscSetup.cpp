// The factory template of elcsc.ax: the colour-space converter ("color conver Source").
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_ColorSpaceConverter),
  };
  return templates;
}
