// The two classification tables that turn the names reported by the media-information
// library into kind codes: the graph builders pick their splitter by the container kind
// and their decoder by the video codec kind. Each table is a list of rules tried in order
// on the upper-cased name ("contains" is a substring test); the first rule that matches
// gives the code, none gives 256.
#pragma once

#include <cstdint>
#include <string>

using SourceFormatKind = int32_t;
using VideoCodecKind = int32_t;

inline constexpr int32_t kUnknownKind = 256;

SourceFormatKind ClassifyFormat(const std::u16string& formatName);
VideoCodecKind ClassifyVideoCodec(const std::u16string& codecName);
