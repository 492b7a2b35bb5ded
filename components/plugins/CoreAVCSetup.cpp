// The factory template of CoreAVC.ax: the AVC decoder ("Core-AVC"), which also takes MPEG-4 Part 2.
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_AvcDecoder),
  };
  return templates;
}
