// A working copy's preview graph on the real component plugins, drawing into a surface of
// the test's own: a live logo change shows in the next pictures, and the clip loops at its
// end when the graph's event messages are handled.
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/PreviewTaskConfig.h"

#include "tests/components/postvideo/FontconfigCleanup.h"
#include "tests/platform/dshow/filters/TestSurface.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/transcoder/engine/RegisteredComponents.h"

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Pictures go to a TestSurface canvas; posted messages are counted for the test thread,
// which stands in for the UI thread.
class EventSurface final : public WindowSurface {
 public:
  EventSurface(LONG w, LONG h) : canvas(w, h) {}
  bool Post(UINT msg, WPARAM, LPARAM) override {
    if (msg == kPreviewEventMessage) ++posted;
    return true;
  }
  RECT ClientRect() override { return canvas.ClientRect(); }
  void Present(const SurfaceImage& image, const RECT& d) override { canvas.Present(image, d); }
  void Fill(const RECT& a, COLORREF c) override { canvas.Fill(a, c); }

  TestSurface canvas;
  std::atomic<int> posted{0};
};

bool IsGreen(uint32_t rgb) {
  const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return g > 180 && r < 90 && b < 90;
}

class PreviewLiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    components_ = new RegisteredComponents;
    ASSERT_TRUE(components_->Registered());
  }
  static void TearDownTestSuite() { delete components_; }

  DSTranscodeConfig Task() {
    DSTranscodeConfig task;
    task.InitForSource(Utf8ToWide((fs::path(ORX_FIXTURES_DIR) / "mp4_h264_aac_1280x720.mp4").string()));
    EXPECT_TRUE(ProbeTask(task)) << WideToUtf8(task.errorText);
    task.state = TaskConfiguring;
    task.videoEncoder = EncoderH264;
    task.videoParams = MakeVideoParams(EncoderH264);
    task.videoParams->width = 320;
    task.videoParams->height = 180;
    return task;
  }

  // Handles the graph's messages until `done` or 30 s; false on the time-out.
  bool PumpUntil(PreviewTaskConfig& copy, EventSurface& surface, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int handled = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (surface.posted > handled) {
        handled = surface.posted;
        copy.HandlePreviewEvents();
      }
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static RegisteredComponents* components_;
  TempFolder out_;
};

RegisteredComponents* PreviewLiveTest::components_ = nullptr;

TEST_F(PreviewLiveTest, ALiveLogoChangeShowsInTheRenderedPictureAndTheClipLoops) {
  const std::string logo = (out_.Path() / "logo.png").string();
  ASSERT_EQ(orxtest::RunProcess(
                {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=lime:s=40x40", "-frames:v", "1", logo})
                .exitCode,
            0);
  PreviewTaskConfig copy(Task());
  ASSERT_TRUE(copy.BuildPreview());
  EXPECT_FALSE(copy.BuildPreview());  // one preview graph per copy
  EventSurface surface(320, 180);
  ASSERT_TRUE(copy.AttachVideoWindow(&surface));
  ASSERT_TRUE(copy.SetVideoRect(0, 0, 320, 180));
  ASSERT_TRUE(copy.SetEventWindow(&surface));
  ASSERT_TRUE(copy.RunPreview());

  ASSERT_TRUE(PumpUntil(copy, surface, [&] { return surface.canvas.Presents() > 5; }));
  EXPECT_FALSE(IsGreen(surface.canvas.At(220, 120)));

  ASSERT_TRUE(copy.LiveSetLogoPosition(200, 100));
  ASSERT_TRUE(copy.LiveSetLogoSchedule(true, 0, 0));
  ASSERT_TRUE(copy.LiveSetLogoPicture(Utf8ToWide(logo)));
  EXPECT_TRUE(PumpUntil(copy, surface, [&] { return IsGreen(surface.canvas.At(220, 120)); }))
      << std::hex << surface.canvas.At(220, 120);

  ASSERT_TRUE(copy.LiveClearLogo());
  EXPECT_TRUE(PumpUntil(copy, surface, [&] { return !IsGreen(surface.canvas.At(220, 120)); }));

  // The clip has 50 pictures: more than that are shown only when its end rewinds it.
  EXPECT_TRUE(PumpUntil(copy, surface, [&] { return surface.canvas.Presents() > 80; }))
      << surface.canvas.Presents() << " pictures, " << surface.posted << " messages";
  EXPECT_GT(surface.posted, 0);
  copy.DetachWindows();
}

}  // namespace
