// KeepLibavResident: once a plugin has used libavformat, libavcodec and libavutil, they stay
// loaded for the rest of the process, as they would in a program linked against them; the
// plugin file itself still unloads when DllCanUnloadNow allows it.
//
// Why: those libraries and the ones they bring in keep what they allocate while loading in
// their own static data. Unloading them with the last plugin that used them makes that
// memory unreachable (LeakSanitizer reports it on every plugin unload) and runs their
// initialisers again on the next load. Marking them "no delete" (dlopen with RTLD_NOLOAD |
// RTLD_NODELETE on the already loaded files, found through one of their own symbols) keeps
// them. Any plugin that links libav may call this; repeated calls cost nothing.
#pragma once

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

inline void KeepLibavResident() {
  static const bool kept = [] {
    const void* symbols[] = {reinterpret_cast<const void*>(&avformat_version),
                             reinterpret_cast<const void*>(&avcodec_version),
                             reinterpret_cast<const void*>(&avutil_version)};
    for (const void* symbol : symbols) {
      Dl_info info{};
      if (dladdr(symbol, &info) && info.dli_fname) dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return true;
  }();
  (void)kept;
}
