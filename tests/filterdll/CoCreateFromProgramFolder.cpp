// A separate program that knows nothing of the filters but the program folder, as the
// transcoder does at start: it registers ORXMuxFilter.ax and Tempra.ax by calling their
// DllRegisterServer, then creates both filters with CoCreateInstance by CLSID and calls
// each one's own interface. Exit status 0 when everything worked; one line per step on
// standard output.
//
//   filterdll_cocreate PROGRAM_FOLDER
#include <cstdio>
#include <cstring>
#include <string>

#include "mux/filter/IORXMuxFilter.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/WString.h"
#include "probe/ITempra.h"
#include "tests/support/ProcessThreads.h"

namespace {

bool Register(const std::string& folder, const char* file) {
  const std::string path = folder + "/" + file;
  HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
  if (!module) {
    std::printf("%s: cannot load\n", path.c_str());
    return false;
  }
  const auto registerServer = GetProcAddressAs<LPFNDLLREGISTERSERVER>(module, "DllRegisterServer");
  const HRESULT hr = registerServer ? registerServer() : E_FAIL;
  FreeLibrary(module);
  std::printf("%s: DllRegisterServer 0x%08X\n", file, unsigned(hr));
  return SUCCEEDED(hr);
}

template <class I>
ComPtr<I> Create(REFCLSID clsid, const char* what) {
  ComPtr<I> object;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>::Get(),
                                      reinterpret_cast<void**>(object.GetAddressOf()));
  std::printf("%s: CoCreateInstance 0x%08X\n", what, unsigned(hr));
  return object;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: filterdll_cocreate PROGRAM_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int startThreads = orxtest::ProcessThreadCount();
  if (FAILED(CoInitialize(nullptr))) return 1;
  bool ok = Register(folder, "ORXMuxFilter.ax") && Register(folder, "Tempra.ax");
  if (ok) {
    ComPtr<IORXMuxFilter> mux = Create<IORXMuxFilter>(CLSID_ORXMuxFilter, "ORXMuxFilter");
    MuxCodecNames names{};
    std::strcpy(names.videoName, "VP8");
    MuxCodecNames back{};
    ok = mux && mux->SetCodecNames(&names) == S_OK && mux->GetCodecNames(&back) == S_OK &&
         std::strcmp(back.videoName, "VP8") == 0;
    ComPtr<ITempra> probe = Create<ITempra>(CLSID_Tempra, "Tempra");
    REFERENCE_TIME last = -1;
    ok = ok && probe && probe->GetLastSampleTime(&last) == S_OK && last == 0;
  }
  CoUninitialize();
  ok = orxtest::ThreadsBackTo(startThreads, "filterdll_cocreate") && ok;
  std::printf("%s\n", ok ? "ok" : "failed");
  return ok ? 0 : 1;
}
