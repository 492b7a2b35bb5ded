// ModuleObjectToken: makes an object count as a live object of the DLL whose code
// constructs it.
//
// DllCanUnloadNow answers from the DLL's own counters (ComModule, one copy per module). A
// filter's CUnknown base counts in the module that compiled the base constructor, and the
// base filter classes are compiled into the platform library, so a filter of a DLL would
// not keep its own DLL loaded. A filter class of a DLL therefore holds one of these as a
// member: its inline constructor and destructor are compiled into the DLL.
#pragma once

#include "platform/com/ComObject.h"

class ModuleObjectToken {
public:
    ModuleObjectToken() noexcept { ComModule::ObjectCreated(); }
    ~ModuleObjectToken() { ComModule::ObjectDestroyed(); }
    ModuleObjectToken(const ModuleObjectToken&) = delete;
    ModuleObjectToken& operator=(const ModuleObjectToken&) = delete;
};
