// The COM server of both filter DLLs, tested on the built files of the program folder with
// a registry store of the test's own: the registry and filter-mapper outcome of
// DllRegisterServer and DllUnregisterServer, the class factories of DllGetClassObject, and
// DllCanUnloadNow while objects and server locks are alive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mux/filter/IORXMuxFilter.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/filters/FilterRegistrationStore.h"
#include "probe/ITempra.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/filterdll/TempRegistryStore.h"

namespace {

constexpr GUID kSubtypeVp8 = MakeGuid("30385056-0000-0010-8000-00AA00389B71");
constexpr GUID kSubtypeH264Encoder = MakeGuid("082DD15A-0594-49BA-8080-BB50005B2297");
constexpr GUID kSubtypeVorbis = MakeGuid("8A0566AC-42B3-4AD9-ACA3-93B906DDF98A");

// One row per DLL; every test below runs once for each.
struct DllCase {
  const char* file;
  CLSID clsid;
  const char16_t* name;
  FilterRecord registration;  // what the filter mapper must hold
};

// GoogleTest finds this by argument lookup and prints the file name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const DllCase& dll, std::ostream* out) { *out << dll.file; }

FilterPinRecord Pin(const char16_t* name, std::vector<FilterMediaTypeRecord> types) {
  FilterPinRecord pin;
  pin.name = name;
  pin.flags = REG_PINFLAG_B_ZERO;  // zero TRUE; rendered, output and many FALSE
  pin.mediaTypes = std::move(types);
  return pin;
}

// Both filters are expected with MERIT_DO_NOT_USE, which keeps them out of automatic graph
// building. The mux row holds the same Input pin record twice, one for each input.
std::vector<DllCase> Dlls() {
  const std::vector<FilterMediaTypeRecord> muxInputs = {
      {MEDIATYPE_Video, kSubtypeVp8}, {MEDIATYPE_Video, kSubtypeH264Encoder}, {MEDIATYPE_Audio, kSubtypeVorbis}};
  const std::vector<FilterMediaTypeRecord> yv12 = {{MEDIATYPE_Video, MEDIASUBTYPE_YV12}};
  return {
      {"ORXMuxFilter.ax",
       CLSID_ORXMuxFilter,
       u"ORX Mux Filter",
       {MERIT_DO_NOT_USE,
        {Pin(u"Input", muxInputs), Pin(u"Input", muxInputs), Pin(u"Output", {{MEDIATYPE_Stream, GUID_NULL}})}}},
      {"Tempra.ax", CLSID_Tempra, u"Tempra", {MERIT_DO_NOT_USE, {Pin(u"Input", yv12), Pin(u"Output", yv12)}}},
  };
}

// A string value of HKEY_CLASSES_ROOT\subKey, or nothing when the key or value is missing.
std::optional<std::u16string> ReadString(const std::u16string& subKey, const char16_t* value) {
  // A null `value` reads the key's default value, which is where COM keeps the class name and the
  // server path.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  char16_t buffer[1024] = {};
  DWORD type = 0;
  // One character less than the buffer: 2048 bytes minus 2 is 2046. The last character therefore
  // stays zero and ends the string even if the stored data has no terminator. A longer value makes
  // the query fail and reads as missing.
  DWORD bytes = sizeof(buffer) - sizeof(char16_t);
  LSTATUS status = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::u16string(buffer);
}

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + GuidToString(clsid); }

// The store's file as raw text, or an empty string when it cannot be opened.
std::string HiveText(const TempRegistryStore& store) {
  std::ifstream in(store.Dir() + "/HKEY_CLASSES_ROOT.reg", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The member order matters: store_ is set up before the DLL is loaded, and on destruction the DLL
// is freed before the store goes away.
class FilterDllTest : public ::testing::TestWithParam<DllCase> {
 protected:
  void SetUp() override {
    // S_FALSE, for a thread that is already initialized, passes as well; it too needs the matching
    // CoUninitialize in TearDown. A failed assertion here skips the test body, so the bodies call
    // the exports without checking them for null.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(dll_.Loaded()) << dll_.path;
  }
  void TearDown() override { CoUninitialize(); }

  TempRegistryStore store_;
  FilterDllFile dll_{GetParam().file};
};

TEST_P(FilterDllTest, RegisterWritesClassKeysAndOneFilterRegistration) {
  const DllCase& dll = GetParam();
  ASSERT_EQ(dll_.registerServer(), S_OK);

  EXPECT_EQ(ReadString(ClassKey(dll.clsid), nullptr), std::u16string(dll.name));
  const std::u16string server = ClassKey(dll.clsid) + u"\\InprocServer32";
  // The path is expected in canonical form, so the folder's configured spelling may contain links
  // or dot segments.
  EXPECT_EQ(ReadString(server, nullptr), Utf8ToWide(std::filesystem::canonical(dll_.path).string()));
  EXPECT_EQ(ReadString(server, u"ThreadingModel"), std::u16string(u"Both"));

  auto registration = ReadFilterRegistration(kLegacyFilterCategory, GuidToString(dll.clsid));
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->friendlyName, dll.name);
  EXPECT_EQ(registration->clsid, dll.clsid);
  EXPECT_EQ(registration->record, dll.registration);
}

TEST_P(FilterDllTest, RegisteringTwiceLeavesTheSameEntries) {
  ASSERT_EQ(dll_.registerServer(), S_OK);
  // Comparing the whole text catches a repeated key or a changed value anywhere in the file, not
  // just in the entries the other tests read.
  const std::string once = HiveText(store_);
  ASSERT_EQ(dll_.registerServer(), S_OK);
  EXPECT_EQ(HiveText(store_), once);
}

// Unregistering is tried in three states: before any registration, after one, and again once the
// entries are gone. S_OK is expected each time.
TEST_P(FilterDllTest, UnregisterRemovesEverythingAndSucceedsWhenNothingIsThere) {
  const DllCase& dll = GetParam();
  // Never registered: still S_OK.
  EXPECT_EQ(dll_.unregisterServer(), S_OK);

  ASSERT_EQ(dll_.registerServer(), S_OK);
  EXPECT_EQ(dll_.unregisterServer(), S_OK);
  EXPECT_FALSE(ReadString(ClassKey(dll.clsid), nullptr).has_value());
  EXPECT_FALSE(ReadFilterRegistration(kLegacyFilterCategory, GuidToString(dll.clsid)));
  // And again, after it is gone.
  EXPECT_EQ(dll_.unregisterServer(), S_OK);
}

TEST_P(FilterDllTest, RegistryFailureIsAnsweredAsWin32ErrorWithoutMapperEntry) {
  const DllCase& dll = GetParam();
  // A store directory below a plain file can never be created.
  const std::string blocker = store_.Dir() + "/not-a-directory";
  // The temporary stream closes at the end of this statement, so the plain file is in place before
  // the store is pointed below it.
  std::ofstream(blocker) << "x";
  SetRegistryStoreDirectory(blocker + "/registry");

  const HRESULT hr = dll_.registerServer();
  EXPECT_TRUE(FAILED(hr));
  // Only the upper half is compared: it marks a failure that carries a Win32 error. Access denied,
  // error 5, would be 0x80070005 and pass; the exact error in the lower half is left open.
  EXPECT_EQ(uint32_t(hr) & 0xFFFF0000u, 0x80070000u) << std::hex << hr;

  // Pointed back first, so that the lookup reads the test's own store and not the unusable path.
  SetRegistryStoreDirectory(store_.Dir());
  EXPECT_FALSE(ReadFilterRegistration(kLegacyFilterCategory, GuidToString(dll.clsid)));
}

TEST_P(FilterDllTest, GetClassObjectAnswers) {
  const DllCase& dll = GetParam();
  // The class of the other DLL is a real one, but this DLL must still refuse it.
  const CLSID otherDll = dll.clsid == CLSID_Tempra ? CLSID_ORXMuxFilter : CLSID_Tempra;
  struct Case {
    const char* what;
    CLSID clsid;
    IID iid;
    HRESULT expected;
  };
  // The IPersist row shows that the interface is asked of the factory: the filter itself has
  // IPersist through IBaseFilter, the factory does not.
  const Case cases[] = {
      {"class factory", dll.clsid, IID_IClassFactory, S_OK},
      {"IUnknown", dll.clsid, IID_IUnknown, S_OK},
      {"another DLL's CLSID", otherDll, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"unknown CLSID", GUID_NULL, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"IPersist", dll.clsid, IID_IPersist, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value, so the null check below proves that a failing call cleared the
    // output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(dll_.getClassObject(c.clsid, c.iid, &object), c.expected) << c.what;
    if (c.expected == S_OK) {
      ASSERT_NE(object, nullptr) << c.what;
      // Each successful call returned a counted reference; left unreleased, it would keep the
      // factory alive and the DLL in use.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr) << c.what;
    }
  }
  EXPECT_EQ(dll_.getClassObject(dll.clsid, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_P(FilterDllTest, FactoryCreatesTheFilterOfItsClass) {
  const DllCase& dll = GetParam();
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(dll_.getClassObject(dll.clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf())), S_OK);
  // Asking the filter for its class ID ties the object to the requested CLSID; a successful
  // CreateInstance alone would not show which class was built.
  CLSID classId{};
  ASSERT_EQ(filter->GetClassID(&classId), S_OK);
  EXPECT_EQ(classId, dll.clsid);
}

// Each kind of use is tested alone: a filter, then a factory, then a server lock. S_OK at the
// start is required, since a leftover object would make the later answers meaningless.
TEST_P(FilterDllTest, CanUnloadOnlyWithoutLiveObjectsOrLocks) {
  const DllCase& dll = GetParam();
  ASSERT_EQ(dll_.canUnloadNow(), S_OK);
  {
    // The factory used inside Create is released before it returns, so only the filter can cause
    // the S_FALSE below.
    ComPtr<IBaseFilter> filter = dll_.Create<IBaseFilter>(dll.clsid);
    ASSERT_TRUE(filter);
    EXPECT_EQ(dll_.canUnloadNow(), S_FALSE) << "a filter is alive";
  }
  EXPECT_EQ(dll_.canUnloadNow(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(dll_.getClassObject(dll.clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
  EXPECT_EQ(dll_.canUnloadNow(), S_FALSE) << "a class factory is held";
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory gone, the lock alone must keep the DLL in use.
  factory.Reset();
  EXPECT_EQ(dll_.canUnloadNow(), S_FALSE) << "the server is locked";
  // The lock belongs to the server and not to the factory that took it, so a second factory can
  // undo it. That factory must be released as well before the DLL may answer S_OK.
  ComPtr<IClassFactory> again;
  ASSERT_EQ(dll_.getClassObject(dll.clsid, IID_IClassFactory, reinterpret_cast<void**>(again.GetAddressOf())), S_OK);
  ASSERT_EQ(again->LockServer(FALSE), S_OK);
  again.Reset();
  EXPECT_EQ(dll_.canUnloadNow(), S_OK);
}

// GoogleTest allows only letters, digits and underscores in these names, so the extension is cut
// off: "Tempra.ax" has its dot at index 6 and becomes "Tempra".
INSTANTIATE_TEST_SUITE_P(BothDlls, FilterDllTest, ::testing::ValuesIn(Dlls()), [](const auto& info) {
  std::string name = info.param.file;
  return name.substr(0, name.find('.'));
});

}  // namespace
