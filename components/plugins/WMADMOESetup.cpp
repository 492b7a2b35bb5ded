// The factory template of WMADMOE.dll: the RealAudio decoder ("rmvb A-Deocder").
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_RealAudioDecoder),
  };
  return templates;
}
