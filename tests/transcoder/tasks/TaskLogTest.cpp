// The task log's bytes (mark, CR LF before each line, the four blocks), viewing through the
// desktop opener, clearing, and the debug log trimming.
#include "transcoder/tasks/TaskLog.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::vector<uint8_t> Le(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// The log bytes of lines written into a new file.
std::vector<uint8_t> LogOf(const std::vector<std::u16string>& lines) {
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (const std::u16string& line : lines) {
    const std::vector<uint8_t> l = Le(u"\r\n" + line);
    bytes.insert(bytes.end(), l.begin(), l.end());
  }
  return bytes;
}

DSTranscodeConfig SampleTask() {
  DSTranscodeConfig t;
  t.srcPath = u"/in/片.mkv";
  t.dstPath = u"/out/片.orx";
  t.srcFormat = u"Matroska";
  t.srcVideoCodec = u"AVC";
  t.srcWidth = 1280;
  t.srcHeight = 720;
  t.srcVideoKbps = 3500;
  t.audioStreams.push_back({2, 128, 48000, u"国语", u"AAC"});
  t.audioStreams.push_back({3, 192, 44100, u"English", u"AC-3"});
  t.audioStreamIndex = 1;
  t.videoEncoder = EncoderH264;
  t.videoParams = MakeVideoParams(EncoderH264);
  t.videoParams->width = 864;
  t.videoParams->height = 486;
  t.videoParams->bitrateKbps = 800;
  t.cropRect = {1, 2, 3, 4};
  t.audioOut = std::make_unique<MediaStreamInfo>(t.audioStreams[1]);
  t.audioOut->bitrateKbps = 48;
  t.subtitle.text = u"/in/片.srt";
  t.startTime = {2024, 3, 0, 9, 7, 5, 3, 0};
  t.endTime = {2024, 3, 0, 10, 23, 59, 58, 0};
  return t;
}

class TaskLogTest : public ::testing::Test {
 protected:
  std::u16string LogPath() const { return folder_.Wide("ORXLOG.txt"); }
  std::vector<uint8_t> LogBytes() const { return folder_.Read("ORXLOG.txt"); }
  TempFolder folder_;
};

// A fresh log: the mark, then each line after CR LF; the file never ends with a break.
// The description block picks the chosen audio stream and the output settings.
TEST_F(TaskLogTest, DescriptionBlockBytes) {
  WriteTaskDescription(LogPath(), SampleTask());
  EXPECT_EQ(LogOf({u"源文件:/in/片.mkv", u"格式:Matroska(AVC, 1280*720, 3500Kbps;  AC-3, 44100Hz, 192Kbps)",
                   u"字幕:/in/片.srt", u"LOGO:", u"声明:", u"", u"目标文件/out/片.orx",
                   u"格式: ORX(H264, 864*486[1,2,3,4], 800Kbps;  ogg, 44100Hz, 48Kbps)", u""}),
            LogBytes());
}

// Without a chosen audio stream, parameters or output audio the zeros and "无音频" show;
// a remux task has one "无损转码" line instead of the three overlay lines.
TEST_F(TaskLogTest, DescriptionOfARemuxTaskWithoutAudio) {
  DSTranscodeConfig t = SampleTask();
  t.audioStreamIndex = -1;
  t.videoEncoder = EncoderNone;
  t.videoParams.reset();
  t.audioOut.reset();
  t.losslessMode = LosslessChosen;
  WriteTaskDescription(LogPath(), t);
  EXPECT_EQ(LogOf({u"源文件:/in/片.mkv", u"格式:Matroska(AVC, 1280*720, 3500Kbps;  无音频, 0Hz, 0Kbps)", u"无损转码",
                   u"", u"目标文件/out/片.orx", u"格式: ORX(, 0*0[1,2,3,4], 0Kbps;  无音频, 0Hz, 0Kbps)", u""}),
            LogBytes());
}

// The three end blocks, appended to an existing log (one mark only).
TEST_F(TaskLogTest, EndBlocksAppend) {
  DSTranscodeConfig t = SampleTask();
  t.errorText = u"源文件读取错误";
  WriteSuccessLines(LogPath(), t);
  WriteFailureLines(LogPath(), t);
  WriteAbortLines(LogPath(), t);
  const std::u16string range = u" 2024-03-09 07:05:03 --> 2024-03-10 23:59:58";
  const std::u16string rule = u"----------------------------------";
  EXPECT_EQ(34u, rule.size());
  EXPECT_EQ(LogOf({u"转码结果:成功   " + range, rule, u"", u"", u"转码结果:失败, 源文件读取错误" + range, rule, u"",
                   u"", u"任务被中止 " + range, rule, u"", u""}),
            LogBytes());
}

// Unset times print their stored values.
TEST_F(TaskLogTest, UnsetTimesPrintTheirFields) {
  DSTranscodeConfig t;
  EXPECT_EQ(u" 00-00-00 65535:00:00 --> 00-00-00 65535:00:00", TimeRangeText(t));
}

// Clearing leaves only the mark; viewing copies the current log each time and hands the
// copy's path to the opener.
TEST_F(TaskLogTest, ClearAndView) {
  WriteSuccessLines(LogPath(), SampleTask());
  std::vector<std::u16string> opened;
  ViewTaskLog(LogPath(), [&](const std::u16string& p) { opened.push_back(p); });
  EXPECT_EQ(LogBytes(), folder_.Read("ORXLOG.txt_temp.txt"));

  ClearTaskLog(LogPath());
  EXPECT_EQ(std::vector<uint8_t>({0xFF, 0xFE}), LogBytes());
  ViewTaskLog(LogPath(), [&](const std::u16string& p) { opened.push_back(p); });
  EXPECT_EQ(std::vector<uint8_t>({0xFF, 0xFE}), folder_.Read("ORXLOG.txt_temp.txt"));
  ASSERT_EQ(2u, opened.size());
  EXPECT_EQ(folder_.Wide("ORXLOG.txt_temp.txt"), opened[1]);

  // Clearing a log that does not exist creates nothing.
  const std::u16string missing = folder_.Wide("none.txt");
  ClearTaskLog(missing);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "none.txt"));
}

// Opening an existing log adds no second mark; every line is appended after CR LF; a
// closed log and one that cannot be opened skip their writes.
TEST_F(TaskLogTest, OpenWriteClose) {
  for (const char16_t* line : {u"一", u"二"}) {
    TaskLog log = OpenTaskLog(LogPath());
    ASSERT_TRUE(log.IsOpen());
    WriteLogLine(log, line);
    CloseTaskLog(log);
    EXPECT_FALSE(log.IsOpen());
    WriteLogLine(log, u"after close");
  }
  EXPECT_EQ(LogOf({u"一", u"二"}), LogBytes());

  WriteTaskDescription(folder_.Wide("no/such/folder/ORXLOG.txt"), SampleTask());
  TaskLog log = OpenTaskLog(folder_.Wide("no/such/folder/ORXLOG.txt"));
  EXPECT_FALSE(log.IsOpen());
  WriteLogLine(log, u"x");
  CloseTaskLog(log);
}

// The desktop opener gets the path as one argument, untouched by any shell, however odd
// its characters.
TEST_F(TaskLogTest, DesktopOpenerPassesThePathAsOneArgument) {
  const std::filesystem::path bin = folder_.Path() / "bin";
  std::filesystem::create_directory(bin);
  const std::filesystem::path record = folder_.Path() / "args.txt";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".part'\n"
           << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

  const std::u16string odd = folder_.Wide("a b;$(touch pwned)'\"`x`.txt_temp.txt");
  OpenWithDesktop(odd);
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  setenv("PATH", oldPath.c_str(), 1);

  std::ifstream in(record);
  std::string count, argument;
  std::getline(in, count);
  std::getline(in, argument);
  EXPECT_EQ("1", count);
  EXPECT_EQ(WideToUtf8(odd), argument);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// The debug log is deleted above 10 MiB on disk and kept at or below it; a missing one is
// left alone.
TEST_F(TaskLogTest, DebugLogTrimming) {
  EXPECT_FALSE(TrimDebugLog(folder_.Wide()));
  folder_.Write("DebugLog.txt", std::vector<uint8_t>(1024 * 1024, 'x'));
  EXPECT_FALSE(TrimDebugLog(folder_.Wide()));
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "DebugLog.txt"));
  folder_.Write("DebugLog.txt", std::vector<uint8_t>(kDebugLogLimitBytes + 4096, 'x'));
  EXPECT_TRUE(TrimDebugLog(folder_.Wide()));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "DebugLog.txt"));
}

}  // namespace
