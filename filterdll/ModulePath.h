// The full path of the DLL this code is compiled into (what InprocServer32 records).
#pragma once

#include <string>

// Empty when the path cannot be found.
std::u16string ThisModulePath();
