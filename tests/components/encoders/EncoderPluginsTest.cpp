// The three encoder plugin files of the program folder: each registers with
// DllRegisterServer, its class is created with CoCreateInstance from the registration,
// offers its settings interface and its pins by name, and keeps its file loaded while it
// lives.
#include <gtest/gtest.h>

#include "components/h264enc/IH264EncoderSettings.h"
#include "components/vorbisenc/IVorbisEncoderSettings.h"
#include "components/vp8enc/IVp8EncoderSettings.h"
#include "platform/com/Com.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/FilterInterfaces.h"
#include "tests/components/encoders/EncoderTestSupport.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/filterdll/TempRegistryStore.h"

namespace {

// One row of the parameter table. The pins list also fixes the expected pin count: the test asks
// for the position just past its end and expects no pin there.
struct PluginCase {
  const char* file;
  CLSID clsid;
  IID settings;
  std::vector<const char16_t*> pins;  // in pin order
};

class EncoderPluginsTest : public ::testing::TestWithParam<PluginCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
  // As a fixture member it exists before SetUp and until after TearDown, so it spans both the
  // registration and the unregistration in the test body.
  TempRegistryStore store_;
};

TEST_P(EncoderPluginsTest, RegistersAndCreatesByClsid) {
  const PluginCase& c = GetParam();
  // Declared outside the inner block because it must outlive the filter: canUnloadNow and
  // unregisterServer are still called through it after the filter is gone.
  FilterDllFile dll(c.file);
  ASSERT_TRUE(dll.Loaded()) << dll.path;
  ASSERT_EQ(dll.registerServer(), S_OK);
  {
    // The inner block bounds the life of all references to the filter. One reference left over at
    // its end would keep the object alive, and the S_OK expected from canUnloadNow below would not
    // come.
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.GetAddressOf())),
              S_OK);
    ComPtr<IUnknown> settings;
    EXPECT_EQ(filter->QueryInterface(c.settings, reinterpret_cast<void**>(settings.GetAddressOf())), S_OK);
    ComPtr<IMediaSeeking> seeking;  // passed upstream; nothing is connected here
    ASSERT_EQ(filter.As(&seeking), S_OK);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
    // Looks up each pin by name and by position and wants the same object from both, which proves
    // the order too. For the Vorbis row, "XForm Out" must be pin 1, and position 2 must be empty.
    for (size_t i = 0; i < c.pins.size(); ++i) {
      ComPtr<IPin> byName = enctest::FindPin(filter.Get(), c.pins[i]);
      ASSERT_TRUE(byName) << "pin " << i;
      EXPECT_EQ(byName.Get(), enctest::PinAt(filter.Get(), int(i)).Get()) << "pin " << i;
    }
    EXPECT_FALSE(enctest::PinAt(filter.Get(), int(c.pins.size())));
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "a live filter keeps its file loaded";
  }
  EXPECT_EQ(dll.canUnloadNow(), S_OK);
  EXPECT_EQ(dll.unregisterServer(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, EncoderPluginsTest,
                         ::testing::Values(PluginCase{"KELPH264EncoderFilter.ax",
                                                      CLSID_H264Encoder,
                                                      IID_IH264EncoderSettings,
                                                      {u"XForm In", u"XForm Out", u"PreView"}},
                                           PluginCase{"VP8EncFilter.ax",
                                                      CLSID_Vp8Encoder,
                                                      IID_IVp8EncoderSettings,
                                                      {u"XForm In", u"VP8 Video", u"~Preview"}},
                                           PluginCase{"dsfVorbisEncoder.ax",
                                                      CLSID_VorbisEncoder,
                                                      IID_IVorbisEncoderSettings,
                                                      {u"XForm In", u"XForm Out"}}),
                         [](const auto& info) {
                           // Cuts the name at the first dot, so "VP8EncFilter.ax" becomes
                           // "VP8EncFilter". GoogleTest takes no dots in parameter names.
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
