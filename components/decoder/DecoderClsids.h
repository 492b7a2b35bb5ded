// The class ids of the decoding components: the libavcodec decoder filter in each of its
// roles, the WMA decoder media object (hosted by the DMO wrapper) and the colour-space
// converter. The graph builders create these filters by class id only; the plugin files
// that register them are listed in components/plugins/CMakeLists.txt.
#pragma once

#include "platform/com/Guid.h"

// Audio decoders.
constexpr CLSID CLSID_AacDecoder = MakeGuid("6AC7C19E-8CA0-4E3D-9A9F-2881DE29E0AC");           // "Core-AAC"
constexpr CLSID CLSID_MpegAudioDecoder = MakeGuid("3D446B6F-71DE-4437-BE15-8CE47174340F");     // "MPA A-Deocder"
constexpr CLSID CLSID_GeneralAudioDecoder = MakeGuid("0F40E1E5-4F79-4988-B1A9-CC98794E6B55");  // "ffdeshow A-Deocder"
constexpr CLSID CLSID_RealAudioDecoder = MakeGuid("941A4793-A705-4312-8DFC-C11CA05F397E");     // "rmvb A-Deocder"

// Video decoders.
constexpr CLSID CLSID_Mpeg2VideoDecoder = MakeGuid("39F498AF-1A09-4275-B193-673B0BA3D478");    // "MPC MPEG2 Decoder"
constexpr CLSID CLSID_GeneralVideoDecoder = MakeGuid("04FE9017-F873-410E-871E-AB91661A4EF7");  // "ffdeshow V-Decoder"
constexpr CLSID CLSID_MpcVideoDecoder = MakeGuid("008BAC12-FBAF-497B-9670-BC6F6FBAE2C4");      // "MPCVedioDecoder"
constexpr CLSID CLSID_AvcDecoder = MakeGuid("09571A4B-F1FE-4C60-9760-DE6D310C7C31");           // "Core-AVC"
constexpr CLSID CLSID_RealVideoDecoder = MakeGuid("238D0F23-5DC9-45A6-9BE2-666160C324DD");     // "rmvb V-Decoder"

// The WMA decoder media object, and the category the DMO wrapper's Init is given with it.
constexpr CLSID CLSID_WmaDecoderDmo = MakeGuid("2EEB4ADF-4578-4D10-BCA7-BB955F56320A");
constexpr GUID DMOCATEGORY_AudioDecoder = MakeGuid("083863F1-70DE-11D0-BD40-00A0C911CE86");

// The colour-space converter ("color conver Source").
constexpr CLSID CLSID_ColorSpaceConverter = MakeGuid("272D77A0-A852-4851-ADA4-9091FEAD4C86");
