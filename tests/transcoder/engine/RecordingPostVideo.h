// A post-video filter of the tests' own that records every call of its three control
// interfaces as text ("SetCrop 1 2 3 4"), so that tests can see what the live setters send.
// It has no pins; `refuse` makes every call fail.
#pragma once

#include "components/postvideo/PostVideoInterfaces.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CritSec.h"
#include "platform/kernel/WString.h"

#include <cstdio>
#include <string>
#include <vector>

// Stands in for a post-video filter and turns the setter calls it receives into lines of text a
// test can compare. The setters pass their name and arguments to Record, which appends one line to
// `calls` and picks the result from `refuse`. Callers reach the setters by querying the filter for
// one of the three control interfaces, while the test reads `calls` and sets `refuse` through the
// raw pointer that Create hands out.
class RecordingPostVideo final : public CBaseFilter,
                                 public IPostVideoControl,
                                 public IPostVideoSubtitle,
                                 public IPostVideoOverlay {
 public:
  // `self` receives a plain pointer that holds no reference, so it is usable only while some
  // reference to the filter is alive.
  static ComPtr<IBaseFilter> Create(RecordingPostVideo** self) {
    auto* filter = new RecordingPostVideo;
    *self = filter;
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(filter));
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Each cast selects the base subobject whose vtable matches the requested interface; with
    // several bases these addresses differ, so `this` can't simply be handed out.
    if (riid == IID_IPostVideoControl) return GetInterface(static_cast<IPostVideoControl*>(this), ppv);
    if (riid == IID_IPostVideoSubtitle) return GetInterface(static_cast<IPostVideoSubtitle*>(this), ppv);
    if (riid == IID_IPostVideoOverlay) return GetInterface(static_cast<IPostVideoOverlay*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  std::vector<std::string> calls;
  // Read anew on each recorded call, so a test can switch it between calls.
  bool refuse = false;

// Stubs for the reserved interface methods: they answer E_NOTIMPL whatever `refuse` says and leave
// no line in `calls`.
#define ORX_RESERVED(name) \
  HRESULT name() override { return E_NOTIMPL; }
  ORX_RESERVED(ControlReserved3)
  ORX_RESERVED(ControlReserved4)
  ORX_RESERVED(ControlReserved5)
  ORX_RESERVED(ControlReserved6)
  ORX_RESERVED(ControlReserved7)
  ORX_RESERVED(ControlReserved8)
  ORX_RESERVED(ControlReserved9)
  ORX_RESERVED(ControlReserved10)
  ORX_RESERVED(ControlReserved11)
  ORX_RESERVED(ControlReserved12)
  ORX_RESERVED(ControlReserved15)
  ORX_RESERVED(ControlReserved16)
  ORX_RESERVED(ControlReserved17)
  ORX_RESERVED(SubtitleReserved4)
  ORX_RESERVED(SubtitleReserved5)
  ORX_RESERVED(SubtitleReserved6)
  ORX_RESERVED(SubtitleReserved9)
  ORX_RESERVED(SubtitleReserved11)
  ORX_RESERVED(SubtitleReserved13)
  ORX_RESERVED(SubtitleReserved15)
  ORX_RESERVED(SubtitleReserved17)
  ORX_RESERVED(SubtitleReserved18)
  ORX_RESERVED(SubtitleReserved19)
  ORX_RESERVED(SubtitleReserved20)
  ORX_RESERVED(SubtitleReserved21)
  ORX_RESERVED(OverlayReserved4)
  ORX_RESERVED(OverlayReserved6)
  ORX_RESERVED(OverlayReserved8)
  ORX_RESERVED(OverlayReserved11)
  ORX_RESERVED(OverlayReserved13)
  ORX_RESERVED(OverlayReserved15)
  ORX_RESERVED(OverlayReserved17)
  ORX_RESERVED(OverlayReserved19)
  ORX_RESERVED(OverlayReserved21)
  ORX_RESERVED(OverlayReserved23)
#undef ORX_RESERVED

  HRESULT SetOutputSize(LONG w, LONG h) override { return Record("SetOutputSize", {w, h}); }
  HRESULT SetCrop(LONG l, LONG r, LONG t, LONG b) override { return Record("SetCrop", {l, r, t, b}); }
  // Not recorded and not affected by `refuse`; the time is always 0.
  HRESULT GetMediaTime(LONGLONG* time) override {
    *time = 0;
    return S_OK;
  }
  // The path goes into the name part, so it precedes the number: path "a.srt" with flags 0 gives
  // "LoadSubtitle a.srt 0".
  HRESULT LoadSubtitle(LPCWSTR path, LONG flags) override { return Record("LoadSubtitle " + Text(path), {flags}); }
  HRESULT ClearSubtitle() override { return Record("ClearSubtitle", {}); }
  // Only the height is recorded, so a change of face or weight alone doesn't show in `calls`.
  HRESULT SetSubtitleFont(LOGFONTW font) override { return Record("SetSubtitleFont", {font.lfHeight}); }
  // The explicit LONG is needed because a DWORD inside the braces would be a narrowing conversion;
  // the bits are kept, and Record prints large values in hex.
  HRESULT SetSubtitleColor(DWORD c) override { return Record("SetSubtitleColor", {LONG(c)}); }
  HRESULT SetSubtitleOutlineColor(DWORD c) override { return Record("SetSubtitleOutlineColor", {LONG(c)}); }
  HRESULT SetSubtitlePlacement(LONG m, LONG x, LONG y) override { return Record("SetSubtitlePlacement", {m, x, y}); }
  HRESULT SetSubtitleDelay(LONG d) override { return Record("SetSubtitleDelay", {d}); }
  // Accepted without a record, so it adds no line between the setters a test compares.
  HRESULT SetMovieLength(LONGLONG) override { return S_OK; }
  HRESULT SetLogoPicture(LPCWSTR path) override { return Record("SetLogoPicture " + Text(path), {}); }
  // The BYTE widens to LONG and is printed as a number, not as a character: 255 gives " 255".
  HRESULT SetLogoSchedule(LONG t, LONG s, BYTE a) override { return Record("SetLogoSchedule", {t, s, a}); }
  HRESULT SetLogoPosition(LONG m, LONG x, LONG y) override { return Record("SetLogoPosition", {m, x, y}); }
  HRESULT ClearLogo() override { return Record("ClearLogo", {}); }
  HRESULT SetDeclarationText(LPCWSTR text) override { return Record("SetDeclarationText " + Text(text), {}); }
  HRESULT SetDeclarationSchedule(LONG t, LONG s, BYTE a) override {
    return Record("SetDeclarationSchedule", {t, s, a});
  }
  HRESULT SetDeclarationPosition(LONG m, LONG x, LONG y) override {
    return Record("SetDeclarationPosition", {m, x, y});
  }
  HRESULT SetDeclarationFont(LOGFONTW font) override { return Record("SetDeclarationFont", {font.lfHeight}); }
  HRESULT SetDeclarationColor(DWORD c) override { return Record("SetDeclarationColor", {LONG(c)}); }
  HRESULT SetDeclarationOutlineColor(DWORD c) override { return Record("SetDeclarationOutlineColor", {LONG(c)}); }
  HRESULT SetDeclarationScroll(LONG speed, BYTE s) override { return Record("SetDeclarationScroll", {speed, s}); }
  HRESULT ClearDeclaration() override { return Record("ClearDeclaration", {}); }

 private:
  RecordingPostVideo() : CBaseFilter(u"RecordingPostVideo", nullptr, &lock_, GUID{}) {}

  // `s` must be a non-null, zero-terminated string, since its length is found by scanning.
  static std::string Text(LPCWSTR s) { return WideToUtf8(std::u16string(s)); }
  // The line is stored before `refuse` is looked at, so refused calls appear in `calls` too.
  HRESULT Record(std::string call, std::initializer_list<LONG> args) {
    for (LONG a : args) {
      char number[24];
      // Values from 0 to 0xFFFFFF are printed in decimal, the rest as eight hex digits: 16777215
      // stays decimal, colour 0xFF00FF00 gives " 0xFF00FF00", and a delay of -500 gives "
      // 0xFFFFFE0C". The longest result is 11 characters, well within the buffer.
      std::snprintf(number, sizeof number, a < 0 || a > 0xFFFFFF ? " 0x%08X" : " %d", static_cast<int>(a));
      call += number;
    }
    calls.push_back(call);
    return refuse ? E_FAIL : S_OK;
  }

  CCritSec lock_;
};
