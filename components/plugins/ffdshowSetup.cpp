// The factory templates of ffdshow.ax: the general audio and video decoders, which take every codec libavcodec decodes.
#include "components/decoder/DecoderClsids.h"
#include "components/decoder/DecoderTemplates.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() {
  static const CFactoryTemplate templates[] = {
      DecodingComponentTemplate(CLSID_GeneralAudioDecoder),
      DecodingComponentTemplate(CLSID_GeneralVideoDecoder),
  };
  return templates;
}
