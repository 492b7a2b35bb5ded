// Class identifiers of the graph runtime's own classes (created with CoCreateInstance; they
// are built in and need no registration) and of the filter categories, with Windows' values.
#pragma once

#include "platform/com/Guid.h"

constexpr CLSID CLSID_FilterGraph = MakeGuid("E436EBB3-524F-11CE-9F53-0020AF0BA770");
constexpr CLSID CLSID_SystemClock = MakeGuid("E436EBB1-524F-11CE-9F53-0020AF0BA770");
constexpr CLSID CLSID_MemoryAllocator = MakeGuid("1E651CC0-B199-11D0-8212-00C04FC32C45");
constexpr CLSID CLSID_FilterMapper2 = MakeGuid("CDA42200-BD88-11D0-BD4E-00A0C911CE86");
constexpr CLSID CLSID_AsyncReader = MakeGuid("E436EBB5-524F-11CE-9F53-0020AF0BA770");
constexpr CLSID CLSID_FileWriter = MakeGuid("8596E5F0-0DA5-11D0-BD21-00A0C911CE86");
constexpr CLSID CLSID_VideoMixingRenderer = MakeGuid("B87BEB7B-8D29-423F-AE4D-6582C10175AC");
constexpr CLSID CLSID_VideoRendererDefault = MakeGuid("6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50");
constexpr CLSID CLSID_DMOWrapperFilter = MakeGuid("94297043-BD82-4DFD-B0DE-8177739C6D20");

// The category ordinary filters are registered in (IFilterMapper2::RegisterFilter).
constexpr CLSID CLSID_LegacyAmFilterCategory = MakeGuid("083863F1-70DE-11D0-BD40-00A0C911CE86");
