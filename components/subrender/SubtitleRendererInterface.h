// The built-in subtitle renderer's class id and its control interface, as the program calls
// it: by vtable slot. Slots 0..2 are IUnknown; the program uses slot 8 (which subtitle
// stream is drawn) and slot 39 (whether subtitles are drawn at all). Every slot in between
// is declared so that those two sit at their real positions, and answers E_NOTIMPL.
//
// The filter has a video input pin (its first input), one output pin and one subtitle
// input pin per source subtitle stream: input pin n + 1 (counting input pins from 0)
// carries source subtitle stream n. A new free subtitle input pin appears whenever the
// last one is connected. Pictures pass through unchanged while nothing is chosen, drawing
// is switched off, or no subtitle of the chosen stream is due.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/kernel/WinTypes.h"

constexpr CLSID CLSID_SubtitleRenderer = MakeGuid("93A22E7A-5091-45EF-BA61-6DA26156A5D0");
constexpr IID IID_ISubtitleRendererControl = MakeGuid("EBE1FB08-3957-47CA-AF13-5827E5442E56");

class ISubtitleRendererControl : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  // Slot 8. Draws source subtitle stream `stream` (0-based, the subtitle input pins in
  // order); a negative value chooses none. E_INVALIDARG when there is no such subtitle
  // input pin (the choice is then unchanged).
  virtual HRESULT SelectSubtitleStream(INT stream) = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
  virtual HRESULT Reserved30() = 0;
  virtual HRESULT Reserved31() = 0;
  virtual HRESULT Reserved32() = 0;
  virtual HRESULT Reserved33() = 0;
  virtual HRESULT Reserved34() = 0;
  virtual HRESULT Reserved35() = 0;
  virtual HRESULT Reserved36() = 0;
  virtual HRESULT Reserved37() = 0;
  virtual HRESULT Reserved38() = 0;
  // Slot 39. Non-zero draws the chosen stream (the state of a new filter), zero draws none.
  virtual HRESULT SetSubtitlesShown(BOOL shown) = 0;
};

ORX_DECLARE_IID(ISubtitleRendererControl, IID_ISubtitleRendererControl);
