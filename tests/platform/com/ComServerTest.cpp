// CoCreateInstance and friends against real server libraries: ComTestPlugin.ax registers
// itself into a registry store in a temporary folder, and the tests create its class,
// watch its DllCanUnloadNow, unload it and provoke every documented failure.
#include "platform/com/Com.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"
#include "tests/platform/com/plugin/ComTestObject.h"
#include "tests/platform/support/ScratchDir.h"

namespace {

// No test registers this class, so creating it has to fail at the lookup. kNotServed differs: it
// gets a registry entry that names the plugin, and the refusal comes from the plugin itself.
constexpr CLSID kUnregistered = MakeGuid("2B968940-F76C-4B30-AAFA-BFAE2162A544");
constexpr CLSID kBuiltin = MakeGuid("35B05007-80A5-4389-9629-865969770B88");
constexpr CLSID kNotServed = MakeGuid("6A1C7E0B-3D52-4F8E-A1B9-0C4D2E7F9A15");

// A class of the test program itself, offered as a built-in class.
class LocalObject final : public ComObject<IPersist> {
 public:
  // Answers kBuiltin, which lets a test tell that the object came from the built-in registration.
  HRESULT GetClassID(CLSID* classId) override {
    *classId = kBuiltin;
    return S_OK;
  }
};

const std::string kPluginPath = COM_TEST_PLUGIN;
const std::string kNoExportPath = COM_NOEXPORT_PLUGIN;

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD returns a handle only when the library is already in the process, so asking does
  // not load it. A successful call still adds a reference to the library, and without the dlclose
  // this check would itself keep the plugin loaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Calls an export of a server library the way the program's registration step does.
HRESULT CallExport(const std::string& path, const char* name) {
  // When the COM library already holds the server, this load only adds a reference to the same
  // image, so the export sees the live counters. Otherwise the server is loaded just for this call
  // and the FreeLibrary below drops it again. A failed load and an absent export both answer
  // E_FAIL.
  HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
  if (!module) return E_FAIL;
  auto function = GetProcAddressAs<HRESULT (*)()>(module, name);
  HRESULT hr = function ? function() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

// The plugin's DllCanUnloadNow, asked while the COM library keeps the plugin loaded.
HRESULT PluginCanUnloadNow() { return CallExport(kPluginPath, "DllCanUnloadNow"); }

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + GuidToString(clsid); }

// Writes the path as the default value of the class's InprocServer32 key, without the server
// taking part, so a test can register paths that cannot work. A failed ASSERT leaves only this
// helper, not the calling test.
void RegisterServerPath(REFCLSID clsid, const std::u16string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey(clsid) + u"\\InprocServer32").c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: a path of 10 characters gives (10 + 1) * 2 =
  // 22.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           DWORD((path.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The default (or named) string value of a HKEY_CLASSES_ROOT key; "<missing>" if absent.
std::u16string ReadString(const std::u16string& keyName, const char16_t* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<missing>";
  // Holds 1024 UTF-16 units, or 2048 bytes; a longer value fails the query and reads as
  // "<missing>". The zero fill terminates a shorter value that was stored without its own
  // terminator.
  char16_t buffer[1024] = {};
  DWORD bytes = sizeof buffer, type = 0;
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : u"<missing>";
}

// Every test runs on a COM-initialised thread against an empty registry store of its own.
class ComServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The store has to be in place before a test registers or looks up a class, so that its keys
    // go to the scratch folder.
    SetRegistryStoreDirectory(storeDir_);
    // S_OK means this was the thread's first initialisation. An unbalanced one left by an earlier
    // test would answer S_FALSE and fail here.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    // Runs after the test body's local pointers have released their objects and while COM is still
    // initialised, so an idle plugin is unloaded and its counters don't carry over into the next
    // test.
    CoFreeUnusedLibraries();
    CoUninitialize();
    SetRegistryStoreDirectory("");
  }

  void RegisterPlugin() { ASSERT_EQ(CallExport(kPluginPath, "DllRegisterServer"), S_OK); }

  // An ASSERT cannot be used in a function that returns a value, so a failed creation is recorded
  // and an empty pointer comes back. Callers check the result before using it.
  ComPtr<IComTestObject> CreateTestObject() {
    ComPtr<IComTestObject> object;
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)), S_OK);
    return object;
  }

  // Must stay declared before storeDir_: members are initialised in declaration order, and
  // storeDir_ takes its value from this one. The folder also holds the broken server files of the
  // failure test.
  ScratchDir scratch_{"orx-com-test"};
  const std::string storeDir_ = scratch_.Path();
};

TEST_F(ComServerTest, CreatesAnObjectOfASelfRegisteredServer) {
  RegisterPlugin();
  RegisterPlugin();  // registering again changes nothing
  const std::u16string key = ClassKey(CLSID_ComTestObject);
  EXPECT_EQ(ReadString(key, nullptr), u"ORX COM Test Object");
  // The expected path is canonical, so a plugin path that contains symbolic links or relative
  // parts still matches what the server wrote.
  EXPECT_EQ(ReadString(key + u"\\InprocServer32", nullptr),
            Utf8ToWide(std::filesystem::canonical(kPluginPath).string()));
  EXPECT_EQ(ReadString(key + u"\\InprocServer32", u"ThreadingModel"), u"Both");

  ComPtr<IComTestObject> object = CreateTestObject();
  ASSERT_TRUE(object);
  LONG sum = 0;
  EXPECT_EQ(object->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  ComPtr<IPersist> persist;
  ASSERT_EQ(object.As(&persist), S_OK);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ComTestObject);

  // Unregistering removes the class key; it succeeds also when there is nothing to remove.
  EXPECT_EQ(CallExport(kPluginPath, "DllUnregisterServer"), S_OK);
  EXPECT_EQ(ReadString(key, nullptr), u"<missing>");
  EXPECT_EQ(CallExport(kPluginPath, "DllUnregisterServer"), S_OK);
  ComPtr<IComTestObject> another;
  // The first object is still alive and keeps the plugin loaded, yet creation fails: the registry
  // entry decides, not the presence of the library.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&another)), REGDB_E_CLASSNOTREG);
}

TEST_F(ComServerTest, DllCanUnloadNowFollowsLiveObjectsAndServerLocks) {
  RegisterPlugin();
  ComPtr<IComTestObject> object = CreateTestObject();
  ASSERT_TRUE(object);
  EXPECT_EQ(PluginCanUnloadNow(), S_FALSE);
  ComPtr<IComTestObject> second = CreateTestObject();
  // One of two objects goes away; the count falls from 2 to 1, so the server must still refuse to
  // unload.
  object.Reset();
  EXPECT_EQ(PluginCanUnloadNow(), S_FALSE);
  second.Reset();
  EXPECT_EQ(PluginCanUnloadNow(), S_OK);

  // A held class factory keeps the server, and so does a server lock after its release.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
  EXPECT_EQ(PluginCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(PluginCanUnloadNow(), S_FALSE);
  // The lock is undone through a different factory object, which shows that the lock count belongs
  // to the module and not to the factory that took it.
  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(PluginCanUnloadNow(), S_OK);
}

// Objects count in the module whose code they run: the plugin's objects not in the test
// program's counters, the program's (and the platform library's factories) not in the
// plugin's.
TEST_F(ComServerTest, EachModuleCountsOnlyItsOwnObjects) {
  RegisterPlugin();
  // BuiltinClassesComeFirstAndNeedNoRegistration registers the same CLSID, so when both tests run
  // in one process a repeated registration has to answer S_OK too.
  ASSERT_EQ(RegisterBuiltinClass(kBuiltin, &CreateComInstance<LocalObject>), S_OK);
  // A baseline rather than an assumed zero, so that only changes made by this test are measured.
  const LONG programObjects = ComModule::LiveObjects();

  ComPtr<IComTestObject> pluginObject = CreateTestObject();
  ASSERT_TRUE(pluginObject);
  LONG pluginObjects = 0;
  // Asks the plugin from inside its own code; ComModule::LiveObjects() called here reads the test
  // program's counter instead.
  EXPECT_EQ(pluginObject->GetModuleObjectCount(&pluginObjects), S_OK);
  EXPECT_EQ(pluginObjects, 1);
  EXPECT_EQ(ComModule::LiveObjects(), programObjects);
  pluginObject.Reset();

  ComPtr<IClassFactory> platformFactory;  // a factory made by the platform library
  ASSERT_EQ(CoGetClassObject(kBuiltin, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&platformFactory)), S_OK);
  ComPtr<IClassFactory> programFactory = MakeComObject<ClassFactory>(&CreateComInstance<LocalObject>);
  EXPECT_EQ(programFactory->LockServer(TRUE), S_OK);
  // Only programFactory adds to the baseline: platformFactory was made in the platform library,
  // and the server lock is not part of the object count.
  EXPECT_EQ(ComModule::LiveObjects(), programObjects + 1);
  EXPECT_EQ(PluginCanUnloadNow(), S_OK);
  // Takes back the lock on the test program's module, which would otherwise stay in force for the
  // tests that follow.
  EXPECT_EQ(programFactory->LockServer(FALSE), S_OK);
}

TEST_F(ComServerTest, FailuresAnswerTheDocumentedCodes) {
  RegisterPlugin();
  const std::string missing = storeDir_ + "/Missing.ax";
  const std::string notALibrary = storeDir_ + "/Text.ax";
  // The temporary stream closes at the end of this statement, so the text is on disk before any
  // load is tried.
  std::ofstream(notALibrary) << "not a library\n";
  const CLSID kMissingFile = MakeGuid("7B2D8F1C-4E63-4A9F-B2CA-1D5E3F8A0B26");
  const CLSID kNoExport = MakeGuid("8C3E9A2D-5F74-4BA0-83DB-2E6F4A9B1C37");
  const CLSID kNotLibrary = MakeGuid("9D4FAB3E-6A85-4CB1-94EC-3F7A5BAC2D48");
  RegisterServerPath(kMissingFile, Utf8ToWide(missing));
  RegisterServerPath(kNoExport, Utf8ToWide(kNoExportPath));
  RegisterServerPath(kNotLibrary, Utf8ToWide(notALibrary));
  RegisterServerPath(kNotServed, Utf8ToWide(kPluginPath));  // the plugin does not serve it

  // One failing creation: the arguments for CoCreateInstance, the code it must answer, and a label
  // that SCOPED_TRACE adds to failure messages.
  struct Case {
    const char* what;
    CLSID clsid;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT expected;
  };
  // Only its being non-null matters: the call has to refuse aggregation before it touches the
  // outer object.
  IUnknown* const someOuter = reinterpret_cast<IUnknown*>(this);  // never called
  const Case cases[] = {
      {"unregistered class", kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"registered file missing", kMissingFile, nullptr, CLSCTX_ALL, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"library without DllGetClassObject", kNoExport, nullptr, CLSCTX_ALL, IID_IUnknown, CO_E_ERRORINDLL},
      {"file that is not a library", kNotLibrary, nullptr, CLSCTX_ALL, IID_IUnknown, CO_E_ERRORINDLL},
      {"server refuses the class", kNotServed, nullptr, CLSCTX_ALL, IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {"out-of-process context only", CLSID_ComTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
       REGDB_E_CLASSNOTREG},
      {"aggregation", CLSID_ComTestObject, someOuter, CLSCTX_ALL, IID_IUnknown, CLASS_E_NOAGGREGATION},
      {"interface the object lacks", CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IClassFactory, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts non-null, so the check below proves that the call itself cleared the output.
    void* out = this;  // must come back null
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // No object survived a failure.
  EXPECT_EQ(PluginCanUnloadNow(), S_OK);
}

// The server's own DllGetClassObject: only its CLSID, only IUnknown or IClassFactory.
TEST_F(ComServerTest, DllGetClassObjectServesOnlyItsClassAndFactoryInterfaces) {
  // Loads the server directly and asks its export, so neither the registry nor the COM library's
  // lookup is involved and RegisterPlugin isn't needed.
  HMODULE module = LoadLibraryW(Utf8ToWide(kPluginPath).c_str());
  ASSERT_NE(module, nullptr);
  auto getClassObject = GetProcAddressAs<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  void* out = this;
  EXPECT_EQ(getClassObject(kNotServed, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(getClassObject(CLSID_ComTestObject, IID_IPersist, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(getClassObject(CLSID_ComTestObject, IID_IClassFactory, nullptr), E_POINTER);
  for (const IID& iid : {IID_IUnknown, IID_IClassFactory}) {
    ASSERT_EQ(getClassObject(CLSID_ComTestObject, iid, &out), S_OK);
    // IUnknown's methods lead every COM interface, so this cast fits both IIDs. The reference has
    // to be dropped before FreeLibrary, because Release runs code inside the library.
    static_cast<IUnknown*>(out)->Release();
  }
  FreeLibrary(module);
}

TEST_F(ComServerTest, FreeUnusedLibrariesUnloadsOnlyIdleServers) {
  RegisterPlugin();
  CoFreeUnusedLibraries();
  // The rest of the test depends on a cold start, hence ASSERT: a plugin that was already loaded
  // would make the later checks meaningless.
  ASSERT_FALSE(IsLoaded(kPluginPath));

  ComPtr<IComTestObject> object = CreateTestObject();
  ASSERT_TRUE(object);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(kPluginPath));  // an object is alive: the server stays
  LONG sum = 0;
  // A call into the plugin shows that its code is still mapped and working, not just that the
  // handle exists.
  EXPECT_EQ(object->Add(1, 2, &sum), S_OK);

  object.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(kPluginPath));

  // The next creation loads the server again, with fresh counters.
  object = CreateTestObject();
  ASSERT_TRUE(object);
  LONG objects = 0;
  EXPECT_EQ(object->GetModuleObjectCount(&objects), S_OK);
  EXPECT_EQ(objects, 1);
}

using AddRefFn = ULONG (*)(void*);
using AddFn = HRESULT (*)(void*, LONG, LONG, LONG*);
using CreateInstanceFn = HRESULT (*)(void*, IUnknown*, REFIID, void**);
using LockServerFn = HRESULT (*)(void*, BOOL);

// A COM object begins with the pointer to its method table, so reading the first pointer-sized
// word gives the slots.
void** VtableOf(void* object) { return *static_cast<void***>(object); }

// The slot numbers are COM's: IUnknown 0..2, then the methods in order. Called through the
// raw vtable of objects made by the server library.
TEST_F(ComServerTest, VtableSlotsAreComs) {
  RegisterPlugin();
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
  void** factorySlots = VtableOf(factory.Get());
  void* created = nullptr;
  // Slot 3 is the first after IUnknown's three, here CreateInstance, and slot 4 is LockServer. The
  // object is passed explicitly as the first argument, since a raw function pointer has no
  // implicit this.
  ASSERT_EQ(reinterpret_cast<CreateInstanceFn>(factorySlots[3])(factory.Get(), nullptr, IID_IComTestObject, &created),
            S_OK);
  EXPECT_EQ(reinterpret_cast<LockServerFn>(factorySlots[4])(factory.Get(), TRUE), S_OK);
  EXPECT_EQ(reinterpret_cast<LockServerFn>(factorySlots[4])(factory.Get(), FALSE), S_OK);

  void** slots = VtableOf(created);
  LONG sum = 0;
  EXPECT_EQ(reinterpret_cast<AddFn>(slots[3])(created, 20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  // The object starts with the one reference from CreateInstance, so the returned counts run 2, 1,
  // 0. AddRefFn serves for Release as well because both have the same signature. After the 0,
  // created must not be used.
  EXPECT_EQ(reinterpret_cast<AddRefFn>(slots[1])(created), 2u);  // AddRef
  EXPECT_EQ(reinterpret_cast<AddRefFn>(slots[2])(created), 1u);  // Release
  EXPECT_EQ(reinterpret_cast<AddRefFn>(slots[2])(created), 0u);  // Release: destroyed
  factory.Reset();
  EXPECT_EQ(PluginCanUnloadNow(), S_OK);
}

TEST_F(ComServerTest, BuiltinClassesComeFirstAndNeedNoRegistration) {
  ASSERT_EQ(RegisterBuiltinClass(kBuiltin, &CreateComInstance<LocalObject>), S_OK);
  // The null creator is refused and the earlier registration stays intact, as the creations below
  // show.
  EXPECT_EQ(RegisterBuiltinClass(kBuiltin, nullptr), E_POINTER);
  // With this path in the registry, a lookup that went there first would fail with
  // CO_E_DLLNOTFOUND, so success below proves the precedence.
  RegisterServerPath(kBuiltin, Utf8ToWide(storeDir_ + "/Missing.ax"));  // ignored

  ComPtr<IPersist> object;
  ASSERT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)), S_OK);
  CLSID clsid{};
  EXPECT_EQ(object->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kBuiltin);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kBuiltin, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
  ComPtr<IPersist> second;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&second)), S_OK);
  // The factory makes a new object on each call instead of sharing one.
  EXPECT_NE(second, object);
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(this), IID_PPV_ARGS(&second)), CLASS_E_NOAGGREGATION);
}

// Several threads create objects of a server that is not loaded yet: one of them loads it,
// every creation succeeds, and no object is left behind.
TEST_F(ComServerTest, ConcurrentCreationFromAColdCache) {
  RegisterPlugin();
  // Registration has loaded the plugin once already; this makes sure it is gone, so the threads
  // compete for the first load.
  CoFreeUnusedLibraries();
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // Each thread writes only its own element and the results are read after the joins, so no lock
  // is needed.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; failures can be captured by
    // reference because the threads are joined before it goes out of scope.
    threads.emplace_back([&failures, t] {
      if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) {
        // A thread that can't initialise counts as having failed all of its rounds.
        failures[t] = kRounds;
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        // Declared inside the loop, so each object is released at the end of its round and the
        // last one before CoUninitialize. The sum is specific to thread and round: thread 3 in
        // round 199 expects 202.
        ComPtr<IComTestObject> object;
        LONG sum = 0;
        if (CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)) != S_OK ||
            object->Add(t, i, &sum) != S_OK || sum != t + i)
          ++failures[t];
      }
      CoUninitialize();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(PluginCanUnloadNow(), S_OK);
}

// Initialisation is counted per thread; creation needs it.
TEST(ComInitializationTest, CountsPerThreadAndGuardsCreation) {
  // Runs in a new thread, whose initialisation count starts at zero whatever the main thread has
  // done.
  std::thread([] {
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_ALL, nullptr, IID_IClassFactory, &out), CO_E_NOTINITIALIZED);
    CoUninitialize();  // without initialisation: nothing happens

    // Three calls count here, one S_OK and two S_FALSE. The changed mode and the invalid argument
    // below add nothing, so exactly three CoUninitialize calls bring the thread back to zero.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // not counted
    EXPECT_EQ(CoInitialize(reinterpret_cast<void*>(1)), E_INVALIDARG);

    // Another thread's initialisation is its own.
    std::thread([] {
      void* inner = nullptr;
      EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, &inner), CO_E_NOTINITIALIZED);
      // Multithreaded mode is accepted here although the outer thread has just been refused it,
      // because the mode is also kept per thread.
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    }).join();

    CoUninitialize();
    CoUninitialize();
    // Two of the three are undone. Only the initialisation guard is under test, so any other
    // answer passes, whether or not the class is registered.
    EXPECT_NE(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, &out),
              CO_E_NOTINITIALIZED);  // still one left
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    // The mode refused above is accepted now: once the count has reached zero the thread may
    // choose again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a fresh start
    CoUninitialize();
  }).join();
}

TEST(ComTaskMemoryTest, AllocReallocFree) {
  // A request for zero bytes still yields a real block, which has to be freed like any other.
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);

  // Reallocating null acts as an allocation. The 4 bytes hold "abc" with its terminator.
  char* block = static_cast<char*>(CoTaskMemRealloc(nullptr, 4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  // Growing to 1 << 20 = 1048576 bytes may move the block, so the returned pointer replaces the
  // old one and the contents must have come along.
  block = static_cast<char*>(CoTaskMemRealloc(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // freed
  // Freeing null is allowed and does nothing.
  CoTaskMemFree(nullptr);
}

}  // namespace
