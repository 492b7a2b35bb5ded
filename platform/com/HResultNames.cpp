// The names HResultText gives the COM result codes ("E_NOINTERFACE (0x80004002)").

#include <iterator>
#include <mutex>

#include "platform/com/HResultNames.h"

#include "platform/com/HResult.h"
#include "platform/kernel/Diagnostics.h"

namespace {

// The # operator takes the argument unexpanded, so the text is the constant's own spelling beside
// its value: ORX_CODE(E_FAIL) becomes { E_FAIL, "E_FAIL" }.
#define ORX_CODE(name) \
  { name, #name }
// A code added to HResult.h gets a name only through a row here. NOERROR has no row because it
// equals S_OK, so 0 is listed once.
const DiagCodeName kNames[] = {
    ORX_CODE(S_OK),
    ORX_CODE(S_FALSE),
    ORX_CODE(E_UNEXPECTED),
    ORX_CODE(E_NOTIMPL),
    ORX_CODE(E_NOINTERFACE),
    ORX_CODE(E_POINTER),
    ORX_CODE(E_ABORT),
    ORX_CODE(E_FAIL),
    ORX_CODE(E_PENDING),
    ORX_CODE(E_BOUNDS),
    ORX_CODE(E_ACCESSDENIED),
    ORX_CODE(E_HANDLE),
    ORX_CODE(E_OUTOFMEMORY),
    ORX_CODE(E_INVALIDARG),
    ORX_CODE(CLASS_E_NOAGGREGATION),
    ORX_CODE(CLASS_E_CLASSNOTAVAILABLE),
    ORX_CODE(CLASS_E_NOTLICENSED),
    ORX_CODE(REGDB_E_READREGDB),
    ORX_CODE(REGDB_E_WRITEREGDB),
    ORX_CODE(REGDB_E_KEYMISSING),
    ORX_CODE(REGDB_E_INVALIDVALUE),
    ORX_CODE(REGDB_E_CLASSNOTREG),
    ORX_CODE(SELFREG_E_TYPELIB),
    ORX_CODE(SELFREG_E_CLASS),
    ORX_CODE(CO_E_NOTINITIALIZED),
    ORX_CODE(CO_E_ALREADYINITIALIZED),
    ORX_CODE(CO_E_CLASSSTRING),
    ORX_CODE(CO_E_APPNOTFOUND),
    ORX_CODE(CO_E_DLLNOTFOUND),
    ORX_CODE(CO_E_ERRORINDLL),
    ORX_CODE(RPC_E_CHANGED_MODE),
};
#undef ORX_CODE

// Registered while the platform library loads, before any graph can report.
[[maybe_unused]] const bool kRegistered = (RegisterComCodeNames(), true);

}  // namespace

// The initializer of kRegistered and outside callers may come in either order: the first call
// registers the table, and a concurrent one waits until that is done. The flag has a constexpr
// constructor, so it is ready even while other files' globals are being initialized.
void RegisterComCodeNames() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDiagCodeNames(kNames, std::size(kNames)); });
}
