// The filters the graph builders create: each one's CLSID and the fixed name under which it
// is added to a graph. Filters are created only by CoCreateInstance with these CLSIDs.
#pragma once

#include "platform/com/Guid.h"

// Pairs a filter class with the name it carries inside a graph, as compile-time constants that the
// graph builders pass to their create-and-add step. Some entries also serve as identities:
// LossyBuilder compares their addresses to recognise a chosen splitter or decoder, so choices must
// point at these constants and not at copies. Being inline, each constant has one address in the
// whole program. The name is held as a bare pointer, so it has to be a literal or something else
// that lives as long as the entry.
struct GraphFilter {
  CLSID clsid;
  const char16_t* graphName;
};

namespace graph_filters {

// Readers and splitters.
inline constexpr GraphFilter kFileReader{MakeGuid("E436EBB5-524F-11CE-9F53-0020AF0BA770"), u"File Reader"};
inline constexpr GraphFilter kRealMediaSplitter{MakeGuid("E21BE468-5C18-43EB-B0CC-DB93A847D769"), u"rmvb spliter"};
inline constexpr GraphFilter kAviSplitter{MakeGuid("CEA8DEFF-0AF7-4DB9-9A38-FB3C3AEFC0DE"), u"MPC_AVI spliter"};
inline constexpr GraphFilter kMatroskaSplitter{MakeGuid("0A68C3B5-9164-4A54-AFAF-995B2FF0E0D4"), u"MatroskaSplitter"};
// LosslessBuilder puts this splitter behind kFileReader without looking at the task's container
// name.
inline constexpr GraphFilter kMp4Splitter{MakeGuid("61F47056-E400-43D3-AF1E-AB7DFFD4C4AD"), u"MPC_mpeg4 spliter"};
// Choosing this entry switches LossyBuilder to stream-select mode, where the stream is picked
// inside the splitter and not by its pin.
inline constexpr GraphFilter kMpegSplitter{MakeGuid("DC257063-045F-4BE2-BD5B-E12279C464F0"), u"mpc_mpeg spliter"};
inline constexpr GraphFilter kAsfReader{MakeGuid("187463A0-5BB7-11D3-ACBE-0080C75E246E"), u"wav spliter"};
inline constexpr GraphFilter kFlvSplitter{MakeGuid("47E792CF-0BBE-4F7A-859C-194B0768650A"), u"flv spliter"};

// Audio decoders.
inline constexpr GraphFilter kAacDecoder{MakeGuid("6AC7C19E-8CA0-4E3D-9A9F-2881DE29E0AC"), u"Core-AAC"};
inline constexpr GraphFilter kMpaDecoder{MakeGuid("3D446B6F-71DE-4437-BE15-8CE47174340F"), u"MPA A-Deocder"};
inline constexpr GraphFilter kGeneralAudioDecoder{MakeGuid("0F40E1E5-4F79-4988-B1A9-CC98794E6B55"),
                                                  u"ffdeshow A-Deocder"};
inline constexpr GraphFilter kRealAudioDecoder{MakeGuid("941A4793-A705-4312-8DFC-C11CA05F397E"), u"rmvb A-Deocder"};
// Not ready after creation alone: AddAudioDecoder must first call Init with the DMO and category
// below, and only then adds it to the graph.
inline constexpr GraphFilter kWmaDecoderWrapper{MakeGuid("94297043-BD82-4DFD-B0DE-8177739C6D20"), u"WMA decode dmo"};
// Hosted by the wrapper and never added to a graph by itself, hence a plain CLSID without a name.
inline constexpr CLSID kWmaDecoderDmo = MakeGuid("2EEB4ADF-4578-4D10-BCA7-BB955F56320A");
inline constexpr GUID kWmaDecoderDmoCategory = MakeGuid("083863F1-70DE-11D0-BD40-00A0C911CE86");

// Video decoders.
inline constexpr GraphFilter kMpeg2Decoder{MakeGuid("39F498AF-1A09-4275-B193-673B0BA3D478"), u"MPC MPEG2 Decoder"};
inline constexpr GraphFilter kGeneralVideoDecoder{MakeGuid("04FE9017-F873-410E-871E-AB91661A4EF7"),
                                                  u"ffdeshow V-Decoder"};
inline constexpr GraphFilter kMpcVideoDecoder{MakeGuid("008BAC12-FBAF-497B-9670-BC6F6FBAE2C4"), u"MPCVedioDecoder"};
inline constexpr GraphFilter kAvcDecoder{MakeGuid("09571A4B-F1FE-4C60-9760-DE6D310C7C31"), u"Core-AVC"};
inline constexpr GraphFilter kRealVideoDecoder{MakeGuid("238D0F23-5DC9-45A6-9BE2-666160C324DD"), u"rmvb V-Decoder"};

// Picture processing.
inline constexpr GraphFilter kSubtitleRenderer{MakeGuid("93A22E7A-5091-45EF-BA61-6DA26156A5D0"), u"vsfilter"};
inline constexpr GraphFilter kPostVideo{MakeGuid("98BD835B-3B46-4952-BB5F-F6F7EA7586A1"), u"PostvideoEx"};
// Put in by LossyBuilder only where a direct connection into kPostVideo or kPreviewRenderer is
// refused.
inline constexpr GraphFilter kColourConverter{MakeGuid("272D77A0-A852-4851-ADA4-9091FEAD4C86"), u"color conver Source"};

// Encoders, mux and writer.
inline constexpr GraphFilter kVp8Encoder{MakeGuid("18DA3D07-385A-49AE-988B-AEC49F3A47A7"), u"Vp8Encoder"};
inline constexpr GraphFilter kH264Encoder{MakeGuid("BEFF6FA5-87E3-44B5-86C8-95F931BDF590"), u"H264Encoder"};
inline constexpr GraphFilter kVorbisEncoder{MakeGuid("5C94FE86-B93B-467F-BFC3-BD6C91416F9B"), u"oggEncoder"};
inline constexpr GraphFilter kMux{MakeGuid("36B426DE-B820-49C8-94F8-4754C0C6E604"), u"orx muxter"};
// LosslessBuilder places it in the video path, and LosslessTranscoder asks it for the last sample
// time to work out progress.
inline constexpr GraphFilter kProgressProbe{MakeGuid("8578ED81-CFBE-4DD8-B356-1622422D6520"), u"tempra"};
inline constexpr GraphFilter kFileWriter{MakeGuid("8596E5F0-0DA5-11D0-BD21-00A0C911CE86"), u"File Writer"};

// The preview graph's renderer.
inline constexpr GraphFilter kPreviewRenderer{MakeGuid("B87BEB7B-8D29-423F-AE4D-6582C10175AC"), u"VMR Render"};

}  // namespace graph_filters
