/*
 * Holds the fixed table that ties each decoder class id to a name, a kind and a codec list, and
 * answers lookups in it. Roles point into the arrays here, which live as long as the module, so
 * callers may keep the pointers and spans they get.
 */
#include "components/decoder/DecoderRoles.h"

#include <algorithm>

#include "components/decoder/DecoderClsids.h"

namespace {

const AVCodecID kAac[] = {AV_CODEC_ID_AAC, AV_CODEC_ID_AAC_LATM};
// MPEG audio layers and the Dolby/DTS family (format tags 0x2000 and 0x2001).
const AVCodecID kMpegAudio[] = {AV_CODEC_ID_MP1, AV_CODEC_ID_MP2,  AV_CODEC_ID_MP3,
                                AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3, AV_CODEC_ID_DTS};
// AC-3 is listed because RealMedia carries it under the tag 'DNET'.
const AVCodecID kRealAudio[] = {AV_CODEC_ID_RA_144, AV_CODEC_ID_RA_288, AV_CODEC_ID_ATRAC3, AV_CODEC_ID_COOK,
                                AV_CODEC_ID_AC3,    AV_CODEC_ID_SIPR,   AV_CODEC_ID_AAC};
const AVCodecID kMpegVideo[] = {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO};
// MS-MPEG4 versions 1 to 3, WMV1, WMV2, WMV3 and VC-1.
const AVCodecID kMpcVideo[] = {AV_CODEC_ID_MSMPEG4V1, AV_CODEC_ID_MSMPEG4V2, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMV1,
                               AV_CODEC_ID_WMV2,      AV_CODEC_ID_WMV3,      AV_CODEC_ID_VC1};
// AVC and the MPEG-4 Part 2 family (DivX, Xvid).
const AVCodecID kAvc[] = {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4};
const AVCodecID kRealVideo[] = {AV_CODEC_ID_RV10, AV_CODEC_ID_RV20, AV_CODEC_ID_RV30, AV_CODEC_ID_RV40};

// An empty list means no restriction. Lists may overlap: AC-3 is in both the MPEG and the Real
// audio role, so a codec alone does not determine a role.
const DecoderRole kRoles[] = {
    {&CLSID_AacDecoder, u"Core-AAC", false, kAac},
    {&CLSID_MpegAudioDecoder, u"MPA A-Deocder", false, kMpegAudio},
    {&CLSID_GeneralAudioDecoder, u"ffdeshow A-Deocder", false, {}},
    {&CLSID_RealAudioDecoder, u"rmvb A-Deocder", false, kRealAudio},
    {&CLSID_Mpeg2VideoDecoder, u"MPC MPEG2 Decoder", true, kMpegVideo},
    {&CLSID_GeneralVideoDecoder, u"ffdeshow V-Decoder", true, {}},
    {&CLSID_MpcVideoDecoder, u"MPCVedioDecoder", true, kMpcVideo},
    {&CLSID_AvcDecoder, u"Core-AVC", true, kAvc},
    {&CLSID_RealVideoDecoder, u"rmvb V-Decoder", true, kRealVideo},
};

}  // namespace

// Does not look at `video`, so a role with an empty list accepts codecs of the other kind too; the
// caller has to match the kind.
bool DecoderRole::Accepts(AVCodecID codec) const {
  return codecs.empty() || std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

// Compares the ids by value, so the caller's CLSID need not be the object the table points to.
const DecoderRole* FindDecoderRole(REFCLSID clsid) {
  for (const DecoderRole& role : kRoles)
    if (*role.clsid == clsid) return &role;
  return nullptr;
}

std::span<const DecoderRole> DecoderRoles() { return kRoles; }
