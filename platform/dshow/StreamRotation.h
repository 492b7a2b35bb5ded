// IStreamRotation: how a splitter tells the video decoder behind it that a stream's pictures
// are stored turned. A phone held upright records landscape pictures and a display matrix
// (an MP4/MOV track header's) that turns them for showing; every player honours it. The
// media type cannot say so (no format block has a field for it), so the splitter's video
// output pins answer this interface instead, and a decoder connected to such a pin outputs
// the pictures turned as they are shown: width and height swap for a quarter turn, and
// everything downstream (crop, scaling, overlays, the encoder) sees an upright picture.
// A pin without the interface carries pictures as they are shown.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/kernel/WinTypes.h"

constexpr IID IID_IStreamRotation = MakeGuid("F305C664-8665-4E9A-8224-A8E112285479");

class IStreamRotation : public IUnknown {
 public:
  // Clockwise degrees by which the stream's pictures are turned for showing: 0, 90, 180 or
  // 270. Answers for the stream the pin carries now.
  virtual HRESULT GetRotation(LONG* clockwiseDegrees) = 0;
};

ORX_DECLARE_IID(IStreamRotation, IID_IStreamRotation);

// The quarter turn a display matrix's angle comes to: `clockwise` degrees rounded to the
// nearest multiple of 90 and brought into 0..270; angles more than 1 degree off a quarter
// turn give 0 (such a matrix shears or tilts, which is not turned here).
constexpr LONG QuarterTurn(double clockwise) {
  double a = clockwise;
  while (a < 0) a += 360;
  while (a >= 360) a -= 360;
  for (LONG q = 0; q <= 360; q += 90)
    if (a > q - 1.0 && a < q + 1.0) return q % 360;
  return 0;
}
