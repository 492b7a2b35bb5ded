// The container and video codec classification tables and the quality rules, as tables:
// every row, the order between overlapping rows, and the edge cases of the rules.
#include "transcoder/tasks/QualityRules.h"
#include "transcoder/tasks/SourceClassifier.h"

#include "platform/kernel/WString.h"

#include <gtest/gtest.h>

namespace {

// One row of a name table: the text handed to the classifier and the exact code it must return.
// Both classification tests share it, but their codes are separate number ranges: 6 is the
// QuickTime container in one table and AVC in the other. In both, 256 is the answer for a name
// that no rule takes, the empty name included.
struct NameCase {
  const char16_t* name;
  int32_t code;
};

// Overlapping names pin the order of the classifier's rules. "MPEG-4 (QuickTime)" must give 6 and
// "MPEG-4 Visual" 9, although both contain "MPEG-4", which alone gives 4. Likewise "CDXA/MPEG-PS"
// gives 8, while its halves alone give 60 and 11. Moving a general rule ahead of a narrower one in
// the classifier breaks such rows.
TEST(ClassificationTest, ContainerFormats) {
  const NameCase cases[] = {
      // names the media-information library reports for the fixture families
      {u"RealMedia", 1},
      {u"AVI", 2},
      {u"Matroska", 3},
      {u"MPEG-4 (QuickTime)", 6},
      {u"MPEG-4", 4},
      {u"MPEG-TS", 10},
      {u"BDAV", 16},
      {u"MPEG-PS", 11},
      {u"Windows Media", 14},
      {u"Flash Video", 23},
      // one name per rule, in table order, lower case to show the upper-casing
      {u"rm", 1},
      {u"xmka", 3},
      {u"mkv", 3},
      {u"MPEG-4 Visual", 9},
      {u"qt", 6},
      {u"mov", 6},
      {u"3gp", 4},
      {u"K3G", 4},
      {u"mp4", 4},
      {u"MPEG4", 4},
      {u"dat", 8},
      {u"CDXA/MPEG-PS", 8},
      {u"MPEG2-TS", 10},
      {u"MPEG2-PS", 11},
      {u"MPEG Video", 11},
      {u"mpeg", 7},
      {u"HKMPG", 12},
      {u"DivX", 13},
      {u"wmv", 14},
      {u"m2ts", 16},
      {u"Blu-ray", 16},
      {u"orx", 18},
      {u"VP5", 19},
      {u"VP6", 20},
      {u"VP7", 21},
      {u"WebM", 22},
      {u"FLV", 23},
      {u"AMV", 31},
      {u"PMP", 24},
      {u"BIK", 25},
      {u"CSF", 26},
      {u"XLMV", 28},
      {u"SWF", 30},
      {u"IVF", 32},
      {u"WVP", 44},
      {u"DVD", 17},
      {u"AMR", 36},
      {u"AWB", 51},
      {u"DC", 37},
      {u"DSM", 38},
      {u"MP3", 55},
      {u"MPEG Audio", 55},
      {u"MP2", 55},
      {u"MPA", 55},
      {u"Ogg", 41},
      {u"DTS", 42},
      {u"MIDI", 43},
      {u"AAC", 45},
      {u"AC3", 46},
      {u"AC-3", 46},
      {u"AIFF", 47},
      {u"ALAW", 48},
      {u"APE", 49},
      {u"Monkey's Audio", 49},
      {u"AU", 50},
      {u"CDA", 52},
      {u"CDXA", 60},
      {u"TTA", 58},
      {u"MPC", 56},
      {u"FLAC", 53},
      {u"MOD", 54},
      {u"RA", 57},
      {u"WavPack", 44},
      {u"Wave", 59},
      {u"DV", 27},
      {u"MTV", 62},
      {u"MXF", 63},
      {u"SKM", 61},
      {u"AOB", 35},
      {u"IVM", 33},
      {u"SCM", 34},
      // earlier rules win: "MPEG" alone only when it is the whole name, "DC" inside "DCA"
      {u"MPEG 1", 256},
      {u"", 256},
      {u"Unknown", 256},
      {u"Musepack SV8", 56},
  };
  // Each row is a call of its own, so the order of rows here has no effect on the result. EXPECT
  // lets the loop go on after a mismatch, and one run reports every wrong name.
  for (const NameCase& c : cases) EXPECT_EQ(c.code, ClassifyFormat(c.name)) << WideToUtf8(c.name);
}

// The "MPEG-4 Visual" rows show why version markers must be tested before the general name: with
// "(MS-MPEG4 v3)" appended the code is 17, without it 2. AVC and H264 are kept apart as 6 and 10,
// whereas spellings such as "H.263" and "H263" share one code.
TEST(ClassificationTest, VideoCodecs) {
  const NameCase cases[] = {
      // names of the fixture families
      {u"AVC", 6},
      {u"MPEG-4 Visual", 2},
      {u"MPEG Video Version 1", 0},
      {u"MPEG Video Version 2", 1},
      {u"WMV2", 19},
      {u"RealVideo 1", 11},
      {u"H.263", 8},
      {u"Sorenson Spark", 49},
      {u"MPEG-4 Visual (MS-MPEG4 v3)", 17},
      {u"MPEG-4 Visual (MS-MPEG4 v2)", 16},
      {u"MPEG-4 Visual (MS-MPEG4 v1)", 15},
      // one name per rule
      {u"h264", 10},
      {u"H263", 8},
      {u"RV40", 14},
      {u"RealVideo 4", 14},
      {u"RV30", 13},
      {u"RealVideo 3", 13},
      {u"RV20", 12},
      {u"RealVideo 2", 12},
      {u"RV10", 11},
      {u"MS-MPEG4 V3", 17},
      {u"MP43", 17},
      {u"MS-MPEG4 V2", 16},
      {u"MP42", 16},
      {u"MPEG-4 V1", 15},
      {u"MP4S", 15},
      {u"MPEG-4", 2},
      {u"MPEG1", 0},
      {u"MPEG2", 1},
      {u"MPEG Video", 1},
      {u"WMV1", 18},
      {u"MS Video", 18},
      {u"WMV3", 21},
      {u"VC1", 21},
      {u"VC-1", 21},
      {u"XviD", 4},
      {u"DivX 5", 5},
      {u"H261", 7},
      {u"JPEG", 35},
      {u"MJPG", 39},
      {u"LJPG", 40},
      {u"VP5", 24},
      {u"VP6", 25},
      {u"VP7", 29},
      {u"VP8", 30},
      {u"HFYU", 31},
      {u"PNG", 36},
      {u"IV31", 37},
      {u"IV32", 38},
      {u"ZLIB", 41},
      {u"TSCC", 42},
      {u"CVID", 43},
      {u"RLE", 46},
      {u"RAW", 44},
      {u"SMC", 44},
      {u"APPV", 47},
      {u"SCRN", 50},
      {u"Theora", 51},
      {u"YV12", 33},
      {u"ZMP5", 52},
      {u"YUV", 32},
      {u"UYVY", 34},
      // order: AVC before H264, V3 before V2, "MPEG-4 Visual" has no version marker
      {u"AVC H264", 6},
      {u"MPEG V3 V2", 17},
      {u"HEVC", 256},
      {u"", 256},
  };
  for (const NameCase& c : cases) EXPECT_EQ(c.code, ClassifyVideoCodec(c.name)) << WideToUtf8(c.name);
}

// Height and bit rate must both reach a level, otherwise the source drops to a lower one: mpeg4 at
// 720 lines is level 1 with 3000 kbps but level 0 with 2999. Under 480 lines no bit rate helps, so
// 360 lines at 100000 kbps still gives -1. The limits depend on the codec name, in either case:
// 6000 kbps is enough for h264 at 1080 lines, while an unlisted codec needs 8000.
TEST(QualityRulesTest, LevelThresholdsPerCodecFamily) {
  struct Case {
    const char16_t* codec;
    int32_t height, kbps, level;
  };
  // Most limits are pinned by a pair of neighbouring values, such as 5999 and 6000. The first two
  // rows are wider apart and only place the mpeg4 limit for 1080 lines above 6400 and at most
  // 6500.
  const Case cases[] = {
      {u"MPEG4", 1080, 6500, 2},
      {u"mpeg4", 1080, 6400, 1},
      {u"mpeg4", 720, 3000, 1},
      {u"mpeg4", 720, 2999, 0},
      {u"mpeg4", 480, 1000, 0},
      {u"mpeg4", 480, 999, -1},
      {u"h264", 1080, 6000, 2},
      {u"AVC", 1080, 5999, 1},
      {u"avc", 720, 2500, 0},
      {u"avc", 480, 800, 0},
      {u"avc", 479, 9000, -1},
      {u"avc", 360, 100000, -1},
      {u"WMV2", 1080, 6000, 2},
      {u"wmv3", 720, 3000, 1},
      {u"wmv", 480, 1000, 0},
      {u"wmv", 480, 999, -1},
      // anything else, including "MPEG-4 Visual" (no "mpeg4" in it)
      {u"MPEG-4 Visual", 1080, 8000, 2},
      {u"MPEG-4 Visual", 1080, 7999, 1},
      {u"MPEG Video", 720, 5000, 1},
      {u"MPEG Video", 720, 4999, 0},
      {u"", 480, 1500, 0},
      {u"", 480, 1499, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.level, QualityLevelFor(c.codec, c.height, c.kbps)) << c.height << " " << c.kbps;
}

// The return value tells whether an output size was set, not whether anything was written. Level 1
// with 1280x719 returns false and leaves the size alone, yet the bit rate becomes 1024. Only an
// unknown level or a source size that is not positive leaves all three fields untouched.
TEST(QualityRulesTest, OutputSizesAndBitRates) {
  struct Case {
    int32_t level, w, h;
    bool ok;
    int32_t outW, outH, kbps;
  };
  // Widths are cut down to a multiple of 16: 1000 becomes 62 * 16 = 992 and 1998 becomes 124 * 16
  // = 1984. An exact 16:9 source at level 0 gets 864x486 instead of 480 lines, because 864 * 9 /
  // 16 = 486.
  const Case cases[] = {
      {0, 720, 576, true, 720, 576, 800},     // 480..600 kept
      {0, 852, 480, true, 848, 480, 800},     // width rounded down to 16
      {0, 1280, 720, true, 864, 486, 800},    // 16:9 exactly
      {0, 1920, 1088, true, 864, 486, 800},   // the 1088-line special case
      {0, 1440, 1080, true, 640, 480, 800},   // 4:3 exactly
      {0, 1280, 700, true, 864, 480, 800},    // 1280/700*480 = 877.7 -> 877 -> 864
      {0, 640, 470, false, 1, 1, 800},        // too small: size left
      {1, 1280, 720, true, 1280, 720, 1024},  // 720..900 kept
      {1, 1000, 900, true, 992, 900, 1024},    {1, 1920, 1080, true, 1280, 720, 1024},
      {1, 1280, 719, false, 1, 1, 1024},       {2, 1920, 1080, true, 1920, 1080, 2048},
      {2, 3840, 2160, true, 1920, 1080, 2048}, {2, 1998, 1080, true, 1984, 1080, 2048},
      {2, 1920, 1079, false, 1, 1, 2048},      {3, 1920, 1080, false, 1, 1, 0},  // unknown level: nothing changes
      {-1, 1920, 1080, false, 1, 1, 0},        {0, 0, 480, false, 1, 1, 0},      // no size: nothing changes
      {1, 1280, -720, false, 1, 1, 0},
  };
  for (const Case& c : cases) {
    VideoEncodeParams p;
    // These starting values match no size or bit rate that a successful row expects, so a field
    // that was left alone can be told from one that was written.
    p.width = p.height = 1;
    p.bitrateKbps = 0;
    EXPECT_EQ(c.ok, ApplyQualityLevel(c.level, c.w, c.h, p)) << c.level << " " << c.w << "x" << c.h;
    EXPECT_EQ(c.outW, p.width) << c.level << " " << c.w << "x" << c.h;
    EXPECT_EQ(c.outH, p.height) << c.level << " " << c.w << "x" << c.h;
    EXPECT_EQ(c.kbps, p.bitrateKbps) << c.level << " " << c.w << "x" << c.h;
  }
}

}  // namespace
