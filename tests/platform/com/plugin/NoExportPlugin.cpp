// A loadable library that is not a COM server: it exports no DllGetClassObject.
#include "platform/com/Com.h"

extern "C" int ComTestNotAServer() { return 1; }
