// ITempra: how the program asks the progress probe filter for the start time of the last
// sample that passed through it.
#pragma once

#include "platform/com/Unknown.h"

constexpr CLSID CLSID_Tempra = MakeGuid("8578ED81-CFBE-4DD8-B356-1622422D6520");
constexpr IID IID_ITempra = MakeGuid("FE735B4E-1FDA-465A-A645-D1DB6621DC5C");

class ITempra : public IUnknown {
 public:
  // Stores the last sample's start time (100 ns; 0 before any sample): S_OK, or
  // E_UNEXPECTED for a null pointer.
  virtual HRESULT GetLastSampleTime(REFERENCE_TIME* time) = 0;
  // Not used; always E_FAIL.
  virtual HRESULT Reserved(void* unused) = 0;
};

ORX_DECLARE_IID(ITempra, IID_ITempra);
