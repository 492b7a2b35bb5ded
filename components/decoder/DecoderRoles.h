// The roles of the decoder filter: one entry per decoder class id, with the filter's name,
// whether it decodes video or audio, and the codecs the graph builder routes to it. The
// general decoders take everything libavcodec decodes of their kind.
#pragma once

#include <span>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "platform/com/Guid.h"

struct DecoderRole {
  const CLSID* clsid;
  const char16_t* name;
  bool video;
  std::span<const AVCodecID> codecs;  // empty: every codec of its kind

  bool Accepts(AVCodecID codec) const;
};

// The role of a decoder class id, or null.
const DecoderRole* FindDecoderRole(REFCLSID clsid);
// Every role (for tests and the plugin tables).
std::span<const DecoderRole> DecoderRoles();
