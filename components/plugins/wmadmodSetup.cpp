// The factory template of wmadmod.dll: the WMA decoder media object, which the DMO wrapper creates by class id (a media object has no filter-mapper entry).
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_WmaDecoderDmo),
  };
  return templates;
}
