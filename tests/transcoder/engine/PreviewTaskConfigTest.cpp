// The working copy's live setters against a recording post-video filter: what each sends,
// the livePreview gate (the two position setters act without it), failures and missing
// parts; and the copy back into the task keeping the task's own stream lists.
#include "transcoder/engine/PreviewTaskConfig.h"

#include "tests/transcoder/engine/RecordingPostVideo.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Calls the live setters of a working copy and compares what reaches a post-video filter that
// writes its calls down as text. Each row of the table holds one setter call, the exact lines
// expected from the filter and whether the setter depends on livePreview. The fixture wraps the
// recording filter in a LossyBuilder and hands that to the copy, so a call passes from copy to
// builder to filter. Two tests walk the whole table, with the filter in place and without it. The
// last test needs no filter and checks what ApplyTo carries back into a task.
struct SetterCase {
  const char* name;
  std::function<bool(PreviewTaskConfig&)> call;
  std::vector<std::string> sent;
  bool needsLive;
};

LOGFONTW Font(LONG height) {
  LOGFONTW font{};
  font.lfHeight = height;
  return font;
}

const std::vector<SetterCase>& Cases() {
  // Built once, on the first call, and shared by the tests. The filter writes negative numbers as
  // 32-bit hex, so -20 is expected as 0xFFFFFFEC and -300 as 0xFFFFFED4. Arguments differ where
  // their order matters: crop takes 1, 2, 3, 4 and must arrive as 1 3 2 4, with the middle two
  // exchanged. Rows with two lines also fix the order of the calls.
  static const std::vector<SetterCase> cases = {
      {"output size", [](auto& c) { return c.LiveSetOutputSize(640, 360); }, {"SetOutputSize 640 360"}, true},
      {"crop goes left, right, top, bottom",
       [](auto& c) { return c.LiveSetCrop(1, 2, 3, 4); },
       {"SetCrop 1 3 2 4"},
       true},
      {"load subtitle",
       [](auto& c) { return c.LiveLoadSubtitle(u"/a/字幕.srt"); },
       {"LoadSubtitle /a/字幕.srt 0"},
       true},
      {"clear subtitle", [](auto& c) { return c.LiveClearSubtitle(); }, {"ClearSubtitle"}, true},
      {"subtitle font", [](auto& c) { return c.LiveSetSubtitleFont(Font(-20)); }, {"SetSubtitleFont 0xFFFFFFEC"}, true},
      {"subtitle colours halve a translucent outline",
       [](auto& c) { return c.LiveSetSubtitleColors(0x7F00FF00, 0x7F0000FF); },
       {"SetSubtitleColor 0x7F00FF00", "SetSubtitleOutlineColor 0x3F0000FF"},
       true},
      {"subtitle colours keep an opaque outline",
       [](auto& c) { return c.LiveSetSubtitleColors(0xFF000000, 0xFF0000FF); },
       {"SetSubtitleColor 0xFF000000", "SetSubtitleOutlineColor 0xFF0000FF"},
       true},
      {"placement 0 is mode 8",
       [](auto& c) { return c.LiveSetSubtitlePlacement(0, 5, 40); },
       {"SetSubtitlePlacement 8 5 40"},
       true},
      {"placement 1 is mode 12",
       [](auto& c) { return c.LiveSetSubtitlePlacement(1, 5, 40); },
       {"SetSubtitlePlacement 12 5 40"},
       true},
      {"other placements pass",
       [](auto& c) { return c.LiveSetSubtitlePlacement(3, 0, 0); },
       {"SetSubtitlePlacement 3 0 0"},
       true},
      {"subtitle delay", [](auto& c) { return c.LiveSetSubtitleDelay(-300); }, {"SetSubtitleDelay 0xFFFFFED4"}, true},
      {"logo picture", [](auto& c) { return c.LiveSetLogoPicture(u"/l.png"); }, {"SetLogoPicture /l.png"}, true},
      {"clear logo", [](auto& c) { return c.LiveClearLogo(); }, {"ClearLogo"}, true},
      {"logo position", [](auto& c) { return c.LiveSetLogoPosition(12, 34); }, {"SetLogoPosition 10 12 34"}, false},
      {"logo schedule", [](auto& c) { return c.LiveSetLogoSchedule(true, 3, 9); }, {"SetLogoSchedule 3 9 1"}, true},
      {"declaration text",
       [](auto& c) { return c.LiveSetDeclarationText(u"声明"); },
       {"SetDeclarationText 声明"},
       true},
      {"clear declaration", [](auto& c) { return c.LiveClearDeclaration(); }, {"ClearDeclaration"}, true},
      {"declaration font", [](auto& c) { return c.LiveSetDeclarationFont(Font(30)); }, {"SetDeclarationFont 30"}, true},
      {"declaration colours",
       [](auto& c) { return c.LiveSetDeclarationColors(0x7F0000FF, 0x7F0000FF); },
       {"SetDeclarationColor 0x7F0000FF", "SetDeclarationOutlineColor 0x3F0000FF"},
       true},
      {"declaration position",
       [](auto& c) { return c.LiveSetDeclarationPosition(7, 8); },
       {"SetDeclarationPosition 10 7 8"},
       false},
      {"declaration schedule scrolls first",
       [](auto& c) { return c.LiveSetDeclarationSchedule(false, true, 2, 5); },
       {"SetDeclarationScroll 0xFFFFFFB0 1", "SetDeclarationSchedule 2 5 0"},
       true},
  };
  return cases;
}

class PreviewTaskConfigTest : public ::testing::Test {
 protected:
  PreviewTaskConfigTest() : copy_(DSTranscodeConfig{}) {
    // Done in the body, not in the initializer list: filter_ is declared after copy_, so its own
    // nullptr initializer would run later and wipe the pointer that Create stores.
    copy_.UsePreviewBuilder(std::make_unique<LossyBuilder>(RecordingPostVideo::Create(&filter_)));
  }
  PreviewTaskConfig copy_;
  RecordingPostVideo* filter_ = nullptr;  // owned by the builder
};

TEST_F(PreviewTaskConfigTest, EachSetterSendsItsCallsAndAnswersTheirResult) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each row sets all three pieces of state again, because the row before ended with livePreview
    // off and its calls still recorded.
    filter_->calls.clear();
    filter_->refuse = false;
    copy_.livePreview = true;
    EXPECT_TRUE(c.call(copy_));
    EXPECT_EQ(filter_->calls, c.sent);

    filter_->refuse = true;
    // The setter has to pass the filter's refusal on to its caller instead of reporting success
    // once the call was made.
    EXPECT_FALSE(c.call(copy_));

    // Without livePreview only the position setters act.
    filter_->calls.clear();
    filter_->refuse = false;
    copy_.livePreview = false;
    EXPECT_EQ(c.call(copy_), !c.needsLive);
    // Checked apart from the result: a gated setter that answered false but had already sent its
    // call would pass the line above and fail here. For the logo position, needsLive is false, so
    // it must answer true and leave a recorded call.
    EXPECT_EQ(filter_->calls.empty(), c.needsLive);
  }
}

TEST_F(PreviewTaskConfigTest, SettersWithoutAFilterOrABuilderAnswerFalse) {
  copy_.UsePreviewBuilder(std::make_unique<LossyBuilder>());  // a builder without the filter
  // A new copy has livePreview on, so these answers come from the absent filter and not from the
  // gate. filter_ belonged to the builder just replaced and must not be used from here on.
  for (const auto& c : Cases()) EXPECT_FALSE(c.call(copy_)) << c.name;
  copy_.UsePreviewBuilder(nullptr);
  for (const auto& c : Cases()) EXPECT_FALSE(c.call(copy_)) << c.name;
  // These calls go through the builder as well and must answer false while there is none.
  EXPECT_FALSE(copy_.AttachVideoWindow(nullptr));
  EXPECT_FALSE(copy_.SetVideoRect(0, 0, 1, 1));
  EXPECT_FALSE(copy_.SetEventWindow(nullptr));
  copy_.HandlePreviewEvents();  // nothing to do, no crash
}

TEST(PreviewTaskConfigApply, CopiesTheSettingsButKeepsTheTasksStreamLists) {
  DSTranscodeConfig task;
  task.audioStreams = {{7, 128, 48000, u"eng", u"AAC"}};
  task.subtitleStreams = {{3, u"chs", u"SRT"}};
  PreviewTaskConfig copy(task);
  EXPECT_TRUE(copy.livePreview);
  EXPECT_FALSE(copy.HasPreview());
  // What a preview build leaves: the splitter's lists without codecs or ids.
  copy.audioStreams = {{0, 0, 0, u"1-eng", u""}};
  // An empty list is the harsher case: if ApplyTo copied it, the task would lose its only subtitle
  // stream and the last size check would fail.
  copy.subtitleStreams = {};
  copy.dstPath = u"/out/new.orx";
  copy.logo.x = 42;
  copy.ApplyTo(task);
  EXPECT_EQ(task.dstPath, u"/out/new.orx");
  EXPECT_EQ(task.logo.x, 42);
  ASSERT_EQ(task.audioStreams.size(), 1u);
  // The copy's entry has an empty codec and id 0, so "AAC" and 7 can only be the task's own
  // values.
  EXPECT_EQ(task.audioStreams[0].codec, u"AAC");
  EXPECT_EQ(task.audioStreams[0].streamId, 7);
  ASSERT_EQ(task.subtitleStreams.size(), 1u);
}

}  // namespace
