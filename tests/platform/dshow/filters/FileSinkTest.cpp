/*
 * Tests the class that puts samples into a file, without a filter or graph around it. A sample's
 * start time is its byte offset in the file, and the sink goes through SetMode, SetFileName, Open,
 * Write and Close in that order. Each test works on real paths and checks either the finished file
 * or the exact error code.
 */
#include "platform/dshow/filters/FileSink.h"

#include <gtest/gtest.h>

#include "FilterTestSupport.h"
#include "TestSample.h"
#include "platform/dshow/FileInterfaces.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FileSink, OutOfOrderOffsetsGiveTheRightBytes) {
  ScratchDir dir;
  FileSink sink;
  ASSERT_EQ(sink.SetFileName(dir.Wide("out.bin")), S_OK);
  ASSERT_EQ(sink.Open(), S_OK);
  // A muxer's pattern: a placeholder header, the body, then the header rewritten.
  ASSERT_EQ(sink.Write(SampleAt(0, Bytes("HHHH")).Get()), S_OK);
  // Leaves bytes 4 to 7 unwritten for the moment; the next write fills them.
  ASSERT_EQ(sink.Write(SampleAt(8, Bytes("body")).Get()), S_OK);
  ASSERT_EQ(sink.Write(SampleAt(4, Bytes("1234")).Get()), S_OK);
  ASSERT_EQ(sink.Write(SampleAt(0, Bytes("HEAD")).Get()), S_OK);
  // Without a start time a sample follows the previous one.
  auto untimed = MakeComObject<TestSample>(4);
  untimed->SetBytes(Bytes("tail"));
  ASSERT_EQ(sink.Write(untimed.Get()), S_OK);
  // Closed before the file is read back, so the comparison sees the finished file.
  sink.Close();
  // The untimed sample went after the last write (offset 0 + 4), over "1234".
  EXPECT_EQ(ReadAll(dir.Narrow("out.bin")), Bytes("HEADtailbody"));
}

TEST(FileSink, OverwriteModeDecidesWhatHappensToAnExistingFile) {
  struct Case {
    const char* what;
    DWORD mode;
    std::string expected;
  };
  const Case cases[] = {
      {"kept and written over in place", 0, "new-old-contents"},
      {"truncated first", AM_FILE_OVERWRITE, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // The old text has 16 bytes and the new one 3, so a kept file still shows its last 13 bytes
    // after the write, while a truncated one ends after "new".
    WriteAll(dir.Narrow("f"), Bytes("old-old-contents"));
    FileSink sink;
    ASSERT_EQ(sink.SetMode(c.mode), S_OK);
    EXPECT_EQ(sink.Mode(), c.mode);
    ASSERT_EQ(sink.SetFileName(dir.Wide("f")), S_OK);
    ASSERT_EQ(sink.Open(), S_OK);
    ASSERT_EQ(sink.Write(SampleAt(0, Bytes("new")).Get()), S_OK);
    sink.Close();
    EXPECT_EQ(ReadAll(dir.Narrow("f")), Bytes(c.expected));
  }
}

TEST(FileSink, FailuresCarryTheWin32Error) {
  FileSink sink;
  // AM_FILE_OVERWRITE is 1, so 2 is a mode bit the sink does not know.
  EXPECT_EQ(sink.SetMode(2), E_INVALIDARG);
  EXPECT_EQ(sink.Open(), E_FAIL) << "no file name";
  EXPECT_EQ(sink.Write(SampleAt(0, {1}).Get()), VFW_E_WRONG_STATE) << "not open";

  ScratchDir dir;
  // The name is accepted although its folder does not exist; the path is only tried by Open. That
  // failure leaves the sink closed, so another name can be set next.
  ASSERT_EQ(sink.SetFileName(dir.Wide("missing/folder/f")), S_OK);
  EXPECT_EQ(sink.Open(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));

  // A device that is always full: the open succeeds, the write fails.
  ASSERT_EQ(sink.SetFileName(u"/dev/full"), S_OK);
  ASSERT_EQ(sink.Open(), S_OK);
  EXPECT_EQ(sink.SetFileName(dir.Wide("g")), VFW_E_WRONG_STATE) << "renaming an open file";
  EXPECT_EQ(sink.Write(SampleAt(0, {1, 2, 3}).Get()), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  // The sink is still open after the failed write, and this sample gets an error for its own
  // negative offset instead of the earlier disk-full code.
  EXPECT_EQ(sink.Write(SampleAt(-1, {1}).Get()), HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));
  sink.Close();
}

}  // namespace
