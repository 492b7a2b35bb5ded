// The decoder plugin files of the program folder: each loads, registers into a registry
// store of the test's own, and every class it carries can then be created by class id
// through the registry; a file stays in use while one of its objects lives. The WMA decoder
// media object is also created the way the graph builder does, through the DMO wrapper.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/FilterInterfaces.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/filterdll/TempRegistryStore.h"
#include "tests/platform/support/ComScope.h"

namespace {

struct PluginCase {
  const char* file;
  std::vector<CLSID> filters;       // classes created as IBaseFilter
  std::vector<CLSID> mediaObjects;  // classes created as IMediaObject
};

void PrintTo(const PluginCase& c, std::ostream* out) { *out << c.file; }

std::vector<PluginCase> Plugins() {
  return {
      {"CoreAAC.ax", {CLSID_AacDecoder}, {}},
      {"ffdshow.ax", {CLSID_GeneralAudioDecoder, CLSID_GeneralVideoDecoder}, {}},
      {"MPCVideoDec.ax", {CLSID_MpcVideoDecoder, CLSID_Mpeg2VideoDecoder}, {}},
      {"MpaDecFilter.ax", {CLSID_MpegAudioDecoder}, {}},
      {"elcsc.ax", {CLSID_ColorSpaceConverter}, {}},
      {"zmp5Dec.ax", {CLSID_RealVideoDecoder}, {}},
      {"CoreAVC.ax", {CLSID_AvcDecoder}, {}},
      {"WMADMOE.dll", {CLSID_RealAudioDecoder}, {}},
      {"wmadmod.dll", {}, {CLSID_WmaDecoderDmo}},
      {"dsfVorbisDecoder.ax", {}, {}},
      {"wmsdmod.dll", {}, {}},
      {"wmspdmod.dll", {}, {}},
      {"WMVDECOD.dll", {}, {}},
  };
}

class DecoderPluginsTest : public ::testing::TestWithParam<PluginCase> {
 protected:
  ComScope com_;
  TempRegistryStore registry_;
};

template <class I>
ComPtr<I> CreateRegistered(REFCLSID clsid, HRESULT* hr) {
  ComPtr<I> object;
  *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>::Get(),
                         reinterpret_cast<void**>(object.GetAddressOf()));
  return object;
}

TEST_P(DecoderPluginsTest, RegistersAndEveryClassIsCreatedByClassId) {
  const PluginCase& c = GetParam();
  FilterDllFile dll(c.file);
  ASSERT_TRUE(dll.Loaded()) << dll.path;
  ASSERT_EQ(dll.registerServer(), S_OK);
  for (const CLSID& clsid : c.filters) {
    HRESULT hr = E_FAIL;
    ComPtr<IBaseFilter> filter = CreateRegistered<IBaseFilter>(clsid, &hr);
    ASSERT_EQ(hr, S_OK);
    // The object keeps its file in use (the filter counts in its own module).
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE);
    filter.Reset();
  }
  for (const CLSID& clsid : c.mediaObjects) {
    HRESULT hr = E_FAIL;
    ComPtr<IMediaObject> object = CreateRegistered<IMediaObject>(clsid, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(dll.canUnloadNow(), S_OK);
  EXPECT_EQ(dll.unregisterServer(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderPluginsTest, ::testing::ValuesIn(Plugins()), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// What the graph builder does for WMA: the DMO wrapper initialised with the media object's
// class id and category gets its two pins.
TEST(WmaDecoderDmoTest, DmoWrapperInitFindsTheRegisteredMediaObject) {
  ComScope com;
  TempRegistryStore registry;
  FilterDllFile dll("wmadmod.dll");
  ASSERT_EQ(dll.registerServer(), S_OK);
  ComPtr<IBaseFilter> wrapper;
  ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(wrapper.GetAddressOf())),
            S_OK);
  ComPtr<IDMOWrapperFilter> init;
  ASSERT_EQ(wrapper.As(&init), S_OK);
  ASSERT_EQ(init->Init(CLSID_WmaDecoderDmo, DMOCATEGORY_AudioDecoder), S_OK);
  ComPtr<IPin> in, out;
  EXPECT_EQ(wrapper->FindPin(u"in0", in.GetAddressOf()), S_OK);
  EXPECT_EQ(wrapper->FindPin(u"out0", out.GetAddressOf()), S_OK);
}

}  // namespace
