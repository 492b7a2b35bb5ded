// What the transcoders do with paths and files, without a graph: the path checks before a
// run, the free-space and growth checks during it, the final rename that never replaces a
// file the run did not write, and the progress arithmetic. The free space is an injected
// reading (a test subclass), so "no space" needs no size-limited file system.
#include "transcoder/engine/LosslessTranscoder.h"
#include "transcoder/engine/LossyTranscoder.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A transcoder whose free-space reading is injected when set, or unreadable on request; the
// file steps of a run are open to the tests.
template <class Transcoder>
class Injected : public Transcoder {
 public:
  using Transcoder::CheckPaths;
  using Transcoder::CommitOutput;
  using Transcoder::PercentAt;
  using Transcoder::state;  // a state the scheduler would have set
  using Transcoder::StopGraph;
  using Transcoder::Transcoder;
  std::optional<int64_t> freeSpaceMB;
  bool spaceUnreadable = false;
  std::optional<int64_t> GetFreeSpaceMB(const std::u16string& path) override {
    if (spaceUnreadable) return std::nullopt;
    return freeSpaceMB ? freeSpaceMB : Transcoder::GetFreeSpaceMB(path);
  }
};

class TranscoderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("src.mp4", std::string(1000, 'v'));
    task_.srcPath = folder_.Wide("src.mp4");
    task_.dstPath = folder_.Wide("a.orx");
    task_.videoEncoder = EncoderH264;
    task_.videoParams = MakeVideoParams(EncoderH264);
  }
  std::string Text(const std::string& name) {
    auto bytes = folder_.Read(name);
    return std::string(bytes.begin(), bytes.end());
  }

  TempFolder folder_;
  DSTranscodeConfig task_;
};

TEST_F(TranscoderFilesTest, ClaimAndCommitTakeTheFirstFreeNameAndNeverReplaceAFile) {
  struct Case {
    std::vector<std::string> existing;
    std::string expected;  // empty: no free name
  } cases[] = {
      {{"a.orx.!rx"}, "a(1).orx"},  // another run's temporary, or a user's file of that name
      {{}, "a.orx"},
      {{"a.orx"}, "a(1).orx"},
      {{"a.orx", "a(1).orx"}, "a(2).orx"},
      {{"a.orx", "a(1).orx", "a(2).orx", "a(3).orx", "a(4).orx", "a(5).orx", "a(6).orx", "a(7).orx", "a(8).orx",
        "a(9).orx", "a(10).orx"},
       ""},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.existing) folder_.Write(name, "other task's " + name);
    Injected<LossyTranscoder> transcoder(task_);
    transcoder.freeSpaceMB = 1000;
    const bool claimed = transcoder.CheckPaths();
    if (claimed) std::ofstream(WideToUtf8(TemporaryOutputPath(transcoder.Task().dstPath))) << "new output";
    const bool committed = claimed && transcoder.CommitOutput();
    EXPECT_EQ(committed, !c.expected.empty());
    for (const std::string& name : c.existing) EXPECT_EQ(Text(name), "other task's " + name);
    if (committed) {
      EXPECT_EQ(Text(c.expected), "new output");
      EXPECT_EQ(transcoder.Task().dstPath, folder_.Wide(c.expected));  // the list and the log name the real file
    } else {
      EXPECT_EQ(transcoder.Task().state, TaskFailed);
      EXPECT_EQ(transcoder.Task().errorText, u"目标文件写入错误");
    }
    for (const auto& entry : fs::directory_iterator(folder_.Path()))
      if (entry.path().filename() != "src.mp4") fs::remove(entry.path());
  }
}

TEST_F(TranscoderFilesTest, PathChecksBeforeARun) {
  struct Case {
    std::string name;
    std::u16string srcPath, dstPath;
    int64_t freeMB;
    bool passes;
    std::u16string text;
  } cases[] = {
      {"enough space", task_.srcPath, task_.dstPath, 120, true, u""},
      {"80 MB free", task_.srcPath, task_.dstPath, 80, false, u"目标文件写入错误"},
      {"missing output folder", task_.srcPath, folder_.Wide("missing/a.orx"), 120, false, u"目标文件写入错误"},
      {"unreadable source", folder_.Wide("gone.mp4"), task_.dstPath, 120, false, u"源文件读取错误"},
      {"output is the source", task_.srcPath, task_.srcPath, 120, false, u"目标文件写入错误"},
      {"output is the source by another name", task_.srcPath, folder_.Wide(".") + u"/src.mp4", 120, false,
       u"目标文件写入错误"},
  };
  for (const Case& c : cases) {
    task_.srcPath = c.srcPath;
    task_.dstPath = c.dstPath;
    Injected<LossyTranscoder> transcoder(task_);
    transcoder.freeSpaceMB = c.freeMB;
    EXPECT_EQ(transcoder.CheckPaths(), c.passes) << c.name;
    EXPECT_EQ(transcoder.Task().errorText, c.text) << c.name;
    EXPECT_EQ(transcoder.Task().state, c.passes ? TaskNew : TaskFailed) << c.name;
  }
  task_.dstPath = u"a.orx";  // no folder: fails without a text
  Injected<LossyTranscoder> noFolder(task_);
  EXPECT_FALSE(noFolder.CheckPaths());
  EXPECT_TRUE(noFolder.Task().errorText.empty());
}

TEST_F(TranscoderFilesTest, RealFreeSpaceIsReadForTheOutputFolder) {
  Injected<LossyTranscoder> transcoder(task_);  // nothing injected: the real reading
  std::optional<int64_t> freeMB = transcoder.GetFreeSpaceMB(task_.dstPath);
  ASSERT_TRUE(freeMB);
  EXPECT_GT(*freeMB, 0);
  EXPECT_FALSE(transcoder.GetFreeSpaceMB(u"a.orx"));
}

TEST_F(TranscoderFilesTest, ARemuxNeedsRoomForACopyOfTheSource) {
  // A sparse 300 MB source: its size counts, not the blocks it takes.
  { std::ofstream(folder_.Path() / "big.mp4"); }
  fs::resize_file(folder_.Path() / "big.mp4", 300u << 20);
  task_.srcPath = folder_.Wide("big.mp4");
  task_.losslessMode = LosslessChosen;
  Injected<LosslessTranscoder> transcoder(task_);
  transcoder.freeSpaceMB = 350;
  EXPECT_FALSE(transcoder.Prepare());
  EXPECT_EQ(transcoder.Task().errorText, u"目标文件写入错误");
  Injected<LosslessTranscoder> roomy(task_);
  roomy.freeSpaceMB = 450;
  EXPECT_TRUE(roomy.CheckPaths());
}

TEST_F(TranscoderFilesTest, StallChecksFailTheRunAndRemoveItsFiles) {
  Injected<LossyTranscoder> transcoder(task_);
  transcoder.freeSpaceMB = 1000;
  EXPECT_FALSE(transcoder.IsStalled());  // no temporary file yet
  ASSERT_TRUE(transcoder.CheckPaths());  // claims a.orx: the temporary is the run's own
  folder_.Write("a.orx.!rx", std::string(64 * 1024, 'x'));
  folder_.Write("a.orx.h264tmp", std::string("stats"));
  folder_.Write("a.orx.h264tmp.mbtree", std::string("tree"));
  EXPECT_FALSE(transcoder.IsStalled());  // grew from 0
  EXPECT_TRUE(transcoder.IsStalled());   // did not grow since
  EXPECT_EQ(transcoder.Task().state, TaskFailed);
  EXPECT_EQ(transcoder.Task().errorText, u"未知错误");
  for (const char* name : {"a.orx.!rx", "a.orx.h264tmp", "a.orx.h264tmp.mbtree"})
    EXPECT_FALSE(fs::exists(folder_.Path() / name)) << name;

  Injected<LossyTranscoder> full(task_);
  full.freeSpaceMB = 49;
  EXPECT_TRUE(full.IsStalled());
  EXPECT_EQ(full.Task().errorText, u"目标文件写入错误");

  Injected<LosslessTranscoder> remux(task_);
  remux.state = TaskRunning;
  remux.freeSpaceMB = 1000;
  EXPECT_FALSE(remux.IsStalled());
  EXPECT_FALSE(remux.IsStalled());  // a copy that does not grow is not stalled
  remux.freeSpaceMB = 49;
  EXPECT_TRUE(remux.IsStalled());
  EXPECT_EQ(remux.Task().errorText, u"目标文件写入错误");
}

// Space that cannot be read (a network or FUSE file system without statfs) is the same
// "unknown" before and during the run: it neither stops the start nor fails a running task.
TEST_F(TranscoderFilesTest, UnreadableFreeSpaceIsJudgedAlikeAtStartAndWhileRunning) {
  struct Case {
    const char* name;
    std::optional<int64_t> freeMB;  // empty: unreadable
    bool starts, stallsLossy, stallsRemux;
  } cases[] = {
      {"plenty", 1000, true, false, false},
      {"unreadable", std::nullopt, true, false, false},
      {"known and short", 49, false, true, true},
  };
  folder_.Write("a.orx.!rx", std::string(64 * 1024, 'x'));
  for (const Case& c : cases) {
    Injected<LossyTranscoder> lossy(task_);
    lossy.freeSpaceMB = c.freeMB;
    lossy.spaceUnreadable = !c.freeMB;
    const bool started = lossy.CheckPaths();
    EXPECT_EQ(started, c.starts) << c.name;
    // A start claims a name of its own (the planted temporary is someone else's): that
    // claimed temporary is the file that grows.
    if (started) std::ofstream(WideToUtf8(TemporaryOutputPath(lossy.Task().dstPath))) << std::string(64 * 1024, 'x');
    lossy.state = TaskRunning;
    EXPECT_EQ(lossy.IsStalled(), c.stallsLossy) << c.name;  // the file grew from 0
    EXPECT_EQ(lossy.Task().errorText, c.starts && !c.stallsLossy ? u"" : u"目标文件写入错误") << c.name;

    Injected<LosslessTranscoder> remux(task_);
    remux.freeSpaceMB = c.freeMB;
    remux.spaceUnreadable = !c.freeMB;
    remux.state = TaskRunning;
    EXPECT_EQ(remux.IsStalled(), c.stallsRemux) << c.name;
    folder_.Write("a.orx.!rx", std::string(64 * 1024, 'x'));  // a failed run deletes it
  }
}

TEST_F(TranscoderFilesTest, ProgressIsWholeSecondsOfTheDuration) {
  task_.durationSec = 600;
  Injected<LossyTranscoder> transcoder(task_);
  EXPECT_EQ(transcoder.PercentAt(150 * 10000000LL, 7), 25);
  EXPECT_EQ(transcoder.PercentAt(700 * 10000000LL, 7), 100);
  EXPECT_EQ(transcoder.PercentAt(-5, 7), 0);
  task_.durationSec = 0;
  Injected<LossyTranscoder> unknown(task_);
  EXPECT_EQ(unknown.PercentAt(150 * 10000000LL, 7), 7);
}

TEST_F(TranscoderFilesTest, WithoutAGraphTheOperationsRefuse) {
  Injected<LossyTranscoder> transcoder(task_);
  int32_t state = -1, percent = -1;
  EXPECT_FALSE(transcoder.IsActive());
  EXPECT_FALSE(transcoder.Run());
  EXPECT_FALSE(transcoder.Pause());
  EXPECT_FALSE(transcoder.Stop());
  EXPECT_FALSE(transcoder.StopGraph());
  EXPECT_FALSE(transcoder.GetStatus(state, percent));
}

}  // namespace
