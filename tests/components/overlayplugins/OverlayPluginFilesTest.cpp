// The two plugin files of the overlay components, as the program uses them: each file is in
// the program folder, its DllRegisterServer succeeds against a registry store of the test's
// own, and CoCreateInstance then makes its filter by CLSID from that registration, answering
// the control interface the program calls.
#include <gtest/gtest.h>

#include "components/postvideo/PostVideoInterfaces.h"
#include "components/subrender/SubtitleRendererInterface.h"
#include "platform/com/Com.h"
#include "platform/dshow/FilterInterfaces.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/filterdll/TempRegistryStore.h"

namespace {

TEST(OverlayPluginFilesTest, RegisterAndCreateByClassId) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    TempRegistryStore store;
    FilterDllFile postVideo("KelpPostVideoEx.ax");
    FilterDllFile subtitles("VSFilter.dll");
    ASSERT_TRUE(postVideo.Loaded()) << postVideo.path;
    ASSERT_TRUE(subtitles.Loaded()) << subtitles.path;
    ASSERT_EQ(postVideo.registerServer(), S_OK);
    ASSERT_EQ(subtitles.registerServer(), S_OK);

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_PostVideo, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.GetAddressOf())),
              S_OK);
    ComPtr<IPostVideoControl> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    LONGLONG time = -1;
    EXPECT_EQ(control->GetMediaTime(&time), S_OK);
    EXPECT_EQ(time, 0);

    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_SubtitleRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(renderer.GetAddressOf())),
              S_OK);
    ComPtr<ISubtitleRendererControl> rendererControl;
    ASSERT_EQ(renderer.As(&rendererControl), S_OK);
    EXPECT_EQ(rendererControl->SetSubtitlesShown(TRUE), S_OK);

    EXPECT_EQ(postVideo.canUnloadNow(), S_FALSE) << "a filter of the file is alive";
    filter.Reset();
    control.Reset();
    renderer.Reset();
    rendererControl.Reset();
    EXPECT_EQ(postVideo.canUnloadNow(), S_OK);
    EXPECT_EQ(subtitles.canUnloadNow(), S_OK);
    EXPECT_EQ(postVideo.unregisterServer(), S_OK);
    EXPECT_EQ(subtitles.unregisterServer(), S_OK);
  }
  CoUninitialize();
}

}  // namespace
