// The splitter's plugin files in the program folder: each one registers with a registry
// store of the test's own, its class is then created by CLSID the way the graph builders
// create it, and the file reports itself in use while one of its filters lives.
#include <gtest/gtest.h>

#include "components/splitter/SplitterClsids.h"
#include "platform/dshow/DShow.h"
#include "tests/components/support/TestGraph.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/platform/support/ComScope.h"

namespace {

struct PluginCase {
  const char* file;
  CLSID clsid;
  bool sourceSplitter;
  bool streamSelect;
};

void PrintTo(const PluginCase& c, std::ostream* out) { *out << c.file; }

const PluginCase kPlugins[] = {
    {"RealMediaSplitter.ax", CLSID_RealMediaSplitter, false, false},
    {"AviSplitter.ax", CLSID_AviSourceSplitter, true, false},
    {"MatroskaSplitter.ax", CLSID_MatroskaSourceSplitter, true, false},
    {"MP4Splitter.ax", CLSID_Mp4Splitter, false, false},
    {"MpegSplitter.ax", CLSID_MpegSplitter, false, true},
    {"qasf.dll", CLSID_WMAsfReader, true, false},
    {"FLVSplitter.ax", CLSID_FlvSplitter, false, false},
};

class SplitterPluginTest : public ::testing::TestWithParam<PluginCase> {
 protected:
  ComScope com_;
};

TEST_P(SplitterPluginTest, RegistersAndCreatesItsClassByClsid) {
  const PluginCase& plugin = GetParam();
  componenttest::RegisteredPlugins registered({plugin.file});
  ASSERT_EQ(registered.Failures(), "");

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(plugin.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(filter.GetAddressOf())),
            S_OK);
  CLSID clsid{};
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, plugin.clsid);
  EXPECT_TRUE(filter.As<IMediaSeeking>());
  EXPECT_EQ(bool(filter.As<IFileSourceFilter>()), plugin.sourceSplitter);
  EXPECT_EQ(bool(filter.As<IAMStreamSelect>()), plugin.streamSelect);
  // Splitters that read from the File Reader show their input pin before any file.
  EXPECT_EQ(componenttest::OutputPins(filter.Get()).size(), 0u);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.GetAddressOf()), S_OK);
  ComPtr<IPin> first;
  EXPECT_EQ(pins->Next(1, first.GetAddressOf(), nullptr), plugin.sourceSplitter ? S_FALSE : S_OK);
}

TEST_P(SplitterPluginTest, StaysLoadedWhileAFilterOfItLives) {
  FilterDllFile dll(GetParam().file);
  ASSERT_TRUE(dll.Loaded()) << dll.path;
  ComPtr<IBaseFilter> filter = dll.Create<IBaseFilter>(GetParam().clsid);
  ASSERT_TRUE(filter);
  EXPECT_EQ(dll.canUnloadNow(), S_FALSE);
  filter.Reset();
  EXPECT_EQ(dll.canUnloadNow(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, SplitterPluginTest, ::testing::ValuesIn(kPlugins));

}  // namespace
