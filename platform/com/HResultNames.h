// The names of the COM result codes for HResultText (kernel/Diagnostics.h).
#pragma once

// Registers the COM layer's code names once, however often it is called. The layers above
// call it before registering their own, so that where their numbers meet (SELFREG_E_* and
// the first VFW_E_* codes share theirs) the COM name stays the one given.
void RegisterComCodeNames();
