// The factory template of MpaDecFilter.ax: the MPEG/AC-3 audio decoder ("MPA A-Deocder").
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_MpegAudioDecoder),
  };
  return templates;
}
