/*
 * Registers, replaces and removes filters through IFilterMapper2 on a registry kept in a scratch
 * directory, then checks what was stored. The fixture points the store at that directory before it
 * creates the mapper, so each test works on its own hive. Results are read back in two ways:
 * ReadFilterRegistration gives the decoded record, while plain registry calls check key paths,
 * value names and value types. Most registrations come from one helper with version 1 pins; the
 * version 2 pin structure has a test of its own.
 */
#include "platform/dshow/filters/FilterMapper.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FilterTestSupport.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/filters/FilterRegistrationStore.h"
#include "platform/registry/Registry.h"

namespace {

constexpr CLSID kFilter = MakeGuid("36B426DE-B820-49C8-94F8-4754C0C6E604");
constexpr GUID kVideo = MakeGuid("73646976-0000-0010-8000-00AA00389B71");
constexpr GUID kVp80 = MakeGuid("30385056-0000-0010-8000-00AA00389B71");
constexpr GUID kStream = MakeGuid("E436EB83-524F-11CE-9F53-0020AF0BA770");
// The HRESULT form of the Win32 code ERROR_FILE_NOT_FOUND: failure bit, facility 7 (Win32), code
// 2.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002u);

class FilterMapperTest : public testing::Test {
 protected:
  void SetUp() override {
    // This has to come before the first mapper call, so that the registrations are written to the
    // scratch directory.
    SetRegistryStoreDirectory(dir_.Narrow("registry"));
    // A failure here skips the test body, so the tests can use mapper_ without checking it. COM is
    // already up because com_ is built with the fixture object, before SetUp runs.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(mapper_.GetAddressOf())),
              S_OK);
  }
  void TearDown() override { SetRegistryStoreDirectory(""); }

  // A setup-data registration: version 1 pins, as a filter module's self-registration
  // hands them over.
  HRESULT RegisterMux(const char16_t* name, DWORD merit, int inputPins) {
    // The second entry has a null subtype pointer, which must read back as GUID_NULL. The output
    // type below passes GUID_NULL explicitly and must read back the same.
    static const REGPINTYPES inTypes[] = {{&kVideo, &kVp80}, {&kVideo, nullptr}};
    static const REGPINTYPES outTypes[] = {{&kStream, &GUID_NULL}};
    std::vector<REGFILTERPINS> pins;
    // Input pins go first and the single output pin last. With inputPins 2 the list is Input,
    // Input, Output, and the table test relies on that order.
    for (int i = 0; i < inputPins; ++i)
      pins.push_back({const_cast<LPWSTR>(u"Input"), FALSE, FALSE, TRUE, FALSE, &GUID_NULL, u"Output", 2, inTypes});
    pins.push_back({const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, outTypes});
    REGFILTER2 rf{};
    rf.dwVersion = 1;
    rf.dwMerit = merit;
    // The count and the pointer are taken only after the last push_back, since a growing vector
    // moves its elements and would leave rgPins dangling.
    rf.cPins = static_cast<ULONG>(pins.size());
    rf.rgPins = pins.data();
    // A non-null pointer that is no real moniker. The check after the call then proves that
    // RegisterFilter wrote null, not merely that it left the variable alone.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(this);
    // Null category and null instance ask for the defaults: the tests find the entry under
    // CLSID_LegacyAmFilterCategory, with the filter's CLSID string as its instance name.
    HRESULT hr = mapper_->RegisterFilter(kFilter, name, &moniker, nullptr, nullptr, &rf);
    EXPECT_EQ(moniker, nullptr);
    return hr;
  }

  // Members are destroyed in reverse order, so the mapper is released while COM is still up and
  // the directory object goes last.
  ScratchDir dir_;
  ComScope com_;
  ComPtr<IFilterMapper2> mapper_;
};

// The rows share one registry, so each starts from the state the row before it left. Reordering
// them changes the expected results.
TEST_F(FilterMapperTest, RegisterReplaceUnregisterAsATable) {
  struct Step {
    const char* what;
    enum { Register, Unregister } op;
    const char16_t* name;
    int inputPins;
    HRESULT expected;
    bool registeredAfter;
  };
  const Step steps[] = {
      {"unregister before anything exists", Step::Unregister, nullptr, 0, kNotFound, false},
      {"first registration", Step::Register, u"ORX Mux Filter", 2, S_OK, true},
      {"registering again replaces", Step::Register, u"ORX Mux Filter 2", 1, S_OK, true},
      {"unregister", Step::Unregister, nullptr, 0, S_OK, false},
      {"unregister what is gone", Step::Unregister, nullptr, 0, kNotFound, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Unregister rows carry a null name and zero pins because neither is used on this path.
    HRESULT hr = step.op == Step::Register ? RegisterMux(step.name, MERIT_DO_NOT_USE, step.inputPins)
                                           : mapper_->UnregisterFilter(nullptr, nullptr, kFilter);
    EXPECT_EQ(hr, step.expected);
    auto found = ReadFilterRegistration(CLSID_LegacyAmFilterCategory, GuidToString(kFilter));
    ASSERT_EQ(found.has_value(), step.registeredAfter);
    // After an unregister row there is no record, so there is nothing more to compare.
    if (!found) continue;
    EXPECT_EQ(found->friendlyName, step.name);
    EXPECT_EQ(found->clsid, kFilter);
    EXPECT_EQ(found->record.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
    // One output pin is added to the inputs: the first registration gives 3 pins, the second 2. A
    // replacement that merged with the old record would fail here.
    ASSERT_EQ(found->record.pins.size(), static_cast<size_t>(step.inputPins + 1));
    const FilterPinRecord& in = found->record.pins[0];
    EXPECT_EQ(in.name, u"Input");
    // The separate booleans of a version 1 pin are stored as one flag word. Only bZero is TRUE for
    // the inputs, and only bOutput for the output.
    EXPECT_EQ(in.flags, static_cast<uint32_t>(REG_PINFLAG_B_ZERO));
    EXPECT_EQ(in.mediaTypes, (std::vector<FilterMediaTypeRecord>{{kVideo, kVp80}, {kVideo, GUID_NULL}}));
    const FilterPinRecord& out = found->record.pins.back();
    EXPECT_EQ(out.flags, static_cast<uint32_t>(REG_PINFLAG_B_OUTPUT));
    EXPECT_EQ(out.mediaTypes, (std::vector<FilterMediaTypeRecord>{{kStream, GUID_NULL}}));
  }
}

// The program registers every filter file at each start: an identical registration must
// leave the hive file alone, while a changed one still drops what the previous one left.
TEST_F(FilterMapperTest, RegisteringAgainRewritesTheHiveOnlyWhenSomethingChanged) {
  const std::string hive = dir_.Narrow("registry") + "/HKEY_CLASSES_ROOT.reg";
  // Returns 0 when the file is missing. The inode changes when a new file takes the old one's
  // place; writing into the existing file would keep it and go unnoticed here.
  auto inode = [&] {
    struct stat info {};
    return stat(hive.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
  };
  ASSERT_EQ(RegisterMux(u"ORX Mux Filter", MERIT_DO_NOT_USE, 2), S_OK);
  const ino_t first = inode();
  ASSERT_NE(first, ino_t(0));
  ASSERT_EQ(RegisterMux(u"ORX Mux Filter", MERIT_DO_NOT_USE, 2), S_OK);
  EXPECT_EQ(inode(), first) << "an identical registration rewrote the hive";

  const std::u16string path = FilterInstanceKeyPath(CLSID_LegacyAmFilterCategory, GuidToString(kFilter));
  HKEY key = nullptr;
  // Plants a leftover subkey, and below a leftover value, inside the filter's instance key.
  // Neither belongs to a registration.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (path + u"\\Stale").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const DWORD stale = 1;
  ASSERT_EQ(RegSetValueExW(key, u"Stale", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stale), sizeof stale),
            ERROR_SUCCESS);
  // The arguments are the same as before, but the stored key now differs from them, so this call
  // must not be skipped as identical.
  ASSERT_EQ(RegisterMux(u"ORX Mux Filter", MERIT_DO_NOT_USE, 2), S_OK);
  DWORD size = 0;
  // The handle was opened before the filter was registered again and must still work: both lookups
  // have to report "not found" and no other error.
  EXPECT_EQ(RegQueryValueExW(key, u"Stale", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key, u"Stale", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_TRUE(ReadFilterRegistration(CLSID_LegacyAmFilterCategory, GuidToString(kFilter)).has_value());
}

TEST_F(FilterMapperTest, KeysFollowTheDocumentedLayout) {
  ASSERT_EQ(RegisterMux(u"ORX Mux Filter", MERIT_DO_NOT_USE, 2), S_OK);
  // The path is spelled out, not built with FilterInstanceKeyPath, so a mistake in that helper
  // cannot hide itself.
  const std::u16string path =
      u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{36B426DE-B820-49C8-94F8-4754C0C6E604}";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  char16_t text[64] = {};
  DWORD type = 0, size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(key, u"FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(text), u"ORX Mux Filter");
  // The size is in bytes and is overwritten by each query. After the 14-character name it would be
  // too small for the 38-character CLSID string.
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(key, u"CLSID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"{36B426DE-B820-49C8-94F8-4754C0C6E604}");
  size = 0;
  // A null data pointer asks only for type and size. The content is checked through
  // ReadFilterRegistration in the table test.
  EXPECT_EQ(RegQueryValueExW(key, u"FilterData", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_GT(size, 16u);
  RegCloseKey(key);
}

TEST_F(FilterMapperTest, CreateCategoryWritesNameClsidAndMerit) {
  // kVp80 serves merely as a category id here. The category is stored as an instance whose key
  // name is that id.
  ASSERT_EQ(mapper_->CreateCategory(kVp80, MERIT_NORMAL, u"ORX Category"), S_OK);
  const std::u16string path =
      u"CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\{30385056-0000-0010-8000-00AA00389B71}";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  char16_t text[64] = {};
  DWORD type = 0, size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(key, u"FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"ORX Category");
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(key, u"CLSID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"{30385056-0000-0010-8000-00AA00389B71}");
  DWORD merit = 0;
  // Reset to the 4 bytes of a DWORD, as size still holds the length of the CLSID string.
  size = sizeof merit;
  EXPECT_EQ(RegQueryValueExW(key, u"Merit", nullptr, &type, reinterpret_cast<BYTE*>(&merit), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(merit, static_cast<DWORD>(MERIT_NORMAL));
  RegCloseKey(key);
}

TEST_F(FilterMapperTest, Version2PinsKeepInstancesMediumsAndCategory) {
  static const REGPINTYPES types[] = {{&kStream, nullptr}};
  static const REGPINMEDIUM medium = {kVp80, 3, 4};
  // In order: flags, 2 instances, 1 media type with its array, 1 medium with its array, and the
  // pin category.
  REGFILTERPINS2 pin{REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, 2, 1, types, 1, &medium, &kVideo};
  REGFILTER2 rf{};
  rf.dwVersion = 2;
  rf.dwMerit = MERIT_NORMAL;
  // Version 2 uses cPins2 and rgPins2 in place of cPins and rgPins, so dwVersion must match the
  // pair that is filled in.
  rf.cPins2 = 1;
  rf.rgPins2 = &pin;
  const CLSID category = kVp80;
  ASSERT_EQ(mapper_->RegisterFilter(kFilter, u"v2", nullptr, &category, u"named", &rf), S_OK);
  auto found = ReadFilterRegistration(category, u"named");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->record.pins.size(), 1u);
  const FilterPinRecord& p = found->record.pins[0];
  EXPECT_EQ(p.flags, static_cast<uint32_t>(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY));
  EXPECT_EQ(p.instances, 2u);
  EXPECT_EQ(p.mediums, (std::vector<FilterMediumRecord>{{kVp80, 3, 4}}));
  EXPECT_EQ(p.category, kVideo);
  EXPECT_EQ(p.mediaTypes, (std::vector<FilterMediaTypeRecord>{{kStream, GUID_NULL}}));
  // The named instance is what unregistering must name.
  EXPECT_EQ(mapper_->UnregisterFilter(&category, nullptr, kFilter), kNotFound);
  // Succeeds only with the instance name given at registration; without it the lookup just above
  // found no entry.
  EXPECT_EQ(mapper_->UnregisterFilter(&category, u"named", kFilter), S_OK);

  // The structure is otherwise still valid, so the unknown version alone causes the refusal.
  rf.dwVersion = 3;
  EXPECT_EQ(mapper_->RegisterFilter(kFilter, u"v3", nullptr, nullptr, nullptr, &rf), E_INVALIDARG);
  EXPECT_EQ(mapper_->RegisterFilter(kFilter, u"none", nullptr, nullptr, nullptr, nullptr), E_POINTER);
}

}  // namespace
