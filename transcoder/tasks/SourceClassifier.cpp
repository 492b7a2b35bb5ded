/*
 * Maps the name of a container format or video codec to a numeric kind by running the uppercased
 * name through an ordered table of rules. The first rule that matches gives the code, and a name
 * that matches none gives kUnknownKind. Both public functions share this walk and differ only in
 * their table. Nearly all rules are substring tests, so the order of a table is part of its
 * meaning, and moving or inserting a rule can change the result for names that match several.
 */
#include "transcoder/tasks/SourceClassifier.h"

#include "platform/kernel/WString.h"

#include <initializer_list>
#include <string_view>

namespace {

// One rule: the name matches when it contains any of anyOf, or, for a rule with allOf,
// when it contains every one of allOf. exact: the whole name must equal anyOf[0].
struct Rule {
  // An initializer_list refers to its elements without owning them. The tables below are
  // namespace-scope constants, so their elements last as long as they do; a copied Rule would not
  // keep them alive.
  std::initializer_list<std::u16string_view> anyOf;
  int32_t code;
  std::initializer_list<std::u16string_view> allOf = {};
  bool exact = false;
};

bool Contains(const std::u16string& name, std::u16string_view part) { return name.find(part) != std::u16string::npos; }

// allOf is a second way to match, not a further condition on anyOf. "CDXA/MPEG-PS" has no "DAT" in
// it but holds both allOf parts of that rule and gets 8; plain "MPEG-PS" fails there and goes on
// to 11, plain "CDXA" to 60.
bool Matches(const Rule& rule, const std::u16string& name) {
  if (rule.exact) return name == *rule.anyOf.begin();
  for (std::u16string_view part : rule.anyOf)
    if (Contains(name, part)) return true;
  // Without this test an empty allOf would run through the loop below unopposed, and the rule
  // would match every name.
  if (rule.allOf.size() == 0) return false;
  for (std::u16string_view part : rule.allOf)
    if (!Contains(name, part)) return false;
  return true;
}

std::u16string Upper(const std::u16string& s) {
  std::u16string out(s);
  for (char16_t& c : out) c = WCharToUpper(c);
  return out;
}

template <size_t N>
int32_t Classify(const Rule (&rules)[N], const std::u16string& name) {
  // The parts in the tables must be written in capitals, since they are compared with this
  // uppercased copy as they stand.
  const std::u16string upper = Upper(name);
  for (const Rule& rule : rules)
    if (Matches(rule, upper)) return rule.code;
  return kUnknownKind;
}

// Container rules, in order; a row "A / B / C" of the table is one rule per name.
const Rule kFormatRules[] = {
    {{u"RM", u"REALMEDIA"}, 1},
    {{u"AVI"}, 2},
    {{u"MKV", u"MKA", u"MATROSKA"}, 3},
    {{u"MPEG-4 VISUAL"}, 9},
    {{u"QT", u"QUICKTIME", u"MOV"}, 6},
    {{u"3GP", u"K3G", u"MP4", u"MPEG4", u"MPEG-4"}, 4},
    {{u"DAT"}, 8, {u"CDXA", u"MPEG-PS"}},
    {{u"MPEG2-TS", u"MPEG-TS"}, 10},
    {{u"MPEG2-PS", u"MPEG-PS", u"MPEG VIDEO"}, 11},
    {{u"MPEG"}, 7, {}, true},
    {{u"HKMPG"}, 12},
    {{u"DIVX"}, 13},
    {{u"WM", u"WINDOWS MEDIA"}, 14},
    {{u"M2TS", u"BDAV", u"BLU-RAY"}, 16},
    {{u"ORX"}, 18},
    {{u"VP5"}, 19},
    {{u"VP6"}, 20},
    {{u"VP7"}, 21},
    {{u"WEBM"}, 22},
    {{u"FLV", u"FLASH VIDEO"}, 23},
    {{u"AMV"}, 31},
    {{u"PMP"}, 24},
    {{u"BIK"}, 25},
    {{u"CSF"}, 26},
    {{u"XLMV"}, 28},
    {{u"SWF"}, 30},
    {{u"IVF"}, 32},
    {{u"WVP"}, 44},
    {{u"DVD"}, 17},
    {{u"AMR"}, 36},
    {{u"AWB"}, 51},
    {{u"DC"}, 37},
    {{u"DSM"}, 38},
    {{u"MP3", u"MPEG AUDIO", u"MP2", u"MPA"}, 55},
    {{u"OGG"}, 41},
    {{u"DTS"}, 42},
    {{u"MIDI"}, 43},
    {{u"AAC"}, 45},
    {{u"AC3", u"AC-3"}, 46},
    {{u"AIF", u"AIFF"}, 47},
    {{u"ALAW"}, 48},
    {{u"APE", u"MONKEY"}, 49},
    {{u"AU"}, 50},
    {{u"CDA"}, 52},
    {{u"CDXA"}, 60},
    {{u"TTA"}, 58},
    {{u"MPC"}, 56},
    {{u"FLAC"}, 53},
    {{u"MOD"}, 54},
    {{u"RA"}, 57},
    {{u"WAVPACK"}, 44},
    {{u"WAV"}, 59},
    {{u"DV"}, 27},
    {{u"MTV"}, 62},
    {{u"MXF"}, 63},
    {{u"SKM"}, 61},
    {{u"AOB"}, 35},
    {{u"IVM"}, 33},
    {{u"SCM"}, 34},
    {{u"MUSEPACK"}, 56},
};

// Video codec rules, in order.
const Rule kVideoCodecRules[] = {
    {{u"AVC"}, 6},
    {{u"H264"}, 10},
    {{u"H263", u"H.263"}, 8},
    {{u"RV4", u"REALVIDEO 4"}, 14},
    {{u"RV3", u"REALVIDEO 3"}, 13},
    {{u"RV2", u"REALVIDEO 2"}, 12},
    {{u"RV1", u"REALVIDEO 1"}, 11},
    {{u"MP43"}, 17, {u"MPEG", u"V3"}},
    {{u"MP42"}, 16, {u"MPEG", u"V2"}},
    {{u"MP4S"}, 15, {u"MPEG", u"V1"}},
    {{u"MPEG-4"}, 2},
    {{u"MPEG1", u"MPEG VIDEO VERSION 1"}, 0},
    {{u"MPEG2", u"MPEG VIDEO VERSION 2", u"MPEG VIDEO"}, 1},
    {{u"WMV1", u"MS VIDEO"}, 18},
    {{u"WMV2"}, 19},
    {{u"WMV3", u"VC1", u"VC-1"}, 21},
    {{u"XVID"}, 4},
    {{u"DIVX"}, 5},
    {{u"H261"}, 7},
    {{u"JPEG"}, 35},
    {{u"MJPG"}, 39},
    {{u"LJPG"}, 40},
    {{u"VP5"}, 24},
    {{u"VP6"}, 25},
    {{u"VP7"}, 29},
    {{u"VP8"}, 30},
    {{u"HFYU"}, 31},
    {{u"PNG"}, 36},
    {{u"IV31"}, 37},
    {{u"IV32"}, 38},
    {{u"ZLIB"}, 41},
    {{u"TSCC"}, 42},
    {{u"CVID"}, 43},
    {{u"RLE"}, 46},
    {{u"RAW", u"SMC"}, 44},
    {{u"APPV"}, 47},
    {{u"SCRN"}, 50},
    {{u"THEO"}, 51},
    {{u"YV12"}, 33},
    {{u"SORENSON"}, 49},
    {{u"ZMP5"}, 52},
    {{u"YUV"}, 32},
    {{u"UYVY"}, 34},
};

}  // namespace

// "MPEG-4 VISUAL" gets 9 only because its rule stands before the one with "MPEG-4", which gives 4.
// "MPEG AUDIO" passes the "MPEG" rule, which wants the whole name, and reaches 55 before the "AU"
// rule could give 50.
SourceFormatKind ClassifyFormat(const std::u16string& formatName) { return Classify(kFormatRules, formatName); }

// "MPEG-4 V3" gets 17 through the allOf parts of the "MP43" rule, which stands before "MPEG-4"
// with its 2. Likewise "MPEG VIDEO VERSION 1" must be tried before the bare "MPEG VIDEO", or it
// would get 1 instead of 0. An empty name contains none of the parts and ends as kUnknownKind.
VideoCodecKind ClassifyVideoCodec(const std::u16string& codecName) { return Classify(kVideoCodecRules, codecName); }
