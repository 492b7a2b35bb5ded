// Makes the built-in filters creatable with CoCreateInstance without any registration: the
// platform library registers them in the built-in class table when it is loaded.
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/filters/FilterMapper.h"

namespace {

struct BuiltinFilterRegistrar {
    BuiltinFilterRegistrar() {
        RegisterBuiltinClass(CLSID_FilterMapper2, CreateComInstance<CFilterMapper>);
    }
};

const BuiltinFilterRegistrar registrar;

}  // namespace
