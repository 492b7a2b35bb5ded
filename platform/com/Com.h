// The COM library: thread initialisation, object creation, in-process servers, task memory.
//
// Initialisation. CoInitialize/CoInitializeEx count per thread: the first call answers S_OK,
// later ones S_FALSE, a call asking for the other threading model RPC_E_CHANGED_MODE (not
// counted). Each successful call is balanced by one CoUninitialize. CoCreateInstance and
// CoGetClassObject answer CO_E_NOTINITIALIZED on a thread that has not initialised COM, as
// on Windows: every thread that creates objects calls CoInitialize first (worker threads
// included), so a missing call shows up here rather than on the target platform. The other
// functions work on any thread. Apartments are bookkeeping only: there is no marshalling,
// objects are called directly from any thread.
//
// Creation. CoCreateInstance(clsid) looks in the built-in class table first (classes the
// platform itself implements register there with RegisterBuiltinClass). Otherwise it reads
// the default value of HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 from the registry
// store: the path of the server library (REG_SZ, or REG_EXPAND_SZ taken as it stands:
// there are no environment variables in this project's paths). The library is loaded
// once and kept in a cache; its DllGetClassObject gives a class factory whose
// CreateInstance makes the object.
// Failures:
//   REGDB_E_CLASSNOTREG   no built-in class, no InprocServer32 key or an empty path, or a
//                         class context without an in-process server
//   REGDB_E_INVALIDVALUE  the path is not a string value
//   REGDB_E_READREGDB     the registry store could not be read
//   CO_E_DLLNOTFOUND      the library file (or a library it needs) does not exist
//   CO_E_ERRORINDLL       the file is not a loadable library, or exports no DllGetClassObject
//   anything else         the answer of DllGetClassObject or of the factory's
//                         CreateInstance (CLASS_E_CLASSNOTAVAILABLE, E_NOINTERFACE, ...)
//
// Unloading. CoFreeUnusedLibraries asks every cached library that exports DllCanUnloadNow
// and frees those that answer S_OK. Libraries stay loaded otherwise, also after the last
// CoUninitialize. A library whose DllGetClassObject is running is never freed. As on
// Windows, the final Release of a server's object still runs a few instructions of the
// server after its counters reach zero: call CoFreeUnusedLibraries when no other thread
// may be releasing such an object.
//
// All functions are thread-safe. No lock is held while a library's DllGetClassObject or a
// factory runs, so these may create further objects; DllCanUnloadNow is called under the
// cache lock and must not call back into COM (it only reads counters).
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/kernel/WinTypes.h"

// CoInitializeEx threading models and flags.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

// Class contexts.
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#ifndef STDAPI
#define STDAPI extern "C" HRESULT
#endif

// The exports of an in-process server library, with C linkage. Declared here so that a
// server's definitions get C linkage and the right signature.
extern "C" {
// A class object (normally an IClassFactory) for rclsid: CLASS_E_CLASSNOTAVAILABLE for a
// class the library does not serve. The caller owns the reference in *ppv.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
// S_OK when no object of the library is alive and no server lock is held, else S_FALSE.
HRESULT DllCanUnloadNow();
// Write / remove the library's registry entries.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT (*LPFNCANUNLOADNOW)();
typedef HRESULT (*LPFNDLLREGISTERSERVER)();
typedef HRESULT (*LPFNDLLUNREGISTERSERVER)();

// reserved must be null.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Undoes one successful CoInitialize(Ex) of this thread; nothing when there is none.
void CoUninitialize();

// Creates an object of class rclsid and answers its riid interface in *ppv (one reference,
// owned by the caller; null on failure). outer is passed to the class's factory.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv);

// The class object of rclsid (normally IID_IClassFactory). serverInfo must be null.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD clsContext, LPVOID serverInfo, REFIID riid, LPVOID* ppv);

// Frees the cached server libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Adds (or replaces) a class implemented inside the process: CoCreateInstance calls
// `create` directly, CoGetClassObject answers a class factory over it. E_POINTER for a
// null function.
HRESULT RegisterBuiltinClass(REFCLSID rclsid, ComCreateFunction create);

// Memory that crosses module boundaries (media-type format blocks, strings handed to a
// caller). CoTaskMemAlloc(0) answers a valid pointer; CoTaskMemRealloc(p, 0) frees p and
// answers null; CoTaskMemFree(null) does nothing.
LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);
