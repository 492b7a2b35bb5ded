// PictureScaler: cuts the crop margins off a YV12 picture and scales what is left to the
// destination's size with libswscale (bicubic). When the sizes already match, the picture
// is copied row by row instead.
//
// The left and top margins are rounded down to even so that the chroma planes are cut at
// the same place as the luma plane. swscale writes straight into a destination with padded
// rows (HasPaddedRows: the post-video filter's own output buffers are); into any other it
// writes a padded picture of the scaler's own, since it may store past the end of a row,
// which is then copied into the destination. The
// swscale context is kept and rebuilt only when a size changes. Not thread-safe: one scaler
// per streaming thread.
#pragma once

#include "components/postvideo/YV12Picture.h"

struct SwsContext;

struct CropMargins {
  int left = 0, right = 0, top = 0, bottom = 0;
};

class PictureScaler {
 public:
  PictureScaler() = default;
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // The part of a width x height picture that `crop` leaves: margins that would leave less
  // than 2 x 2 pixels are ignored. Answers the cropped size.
  static void CroppedSize(int width, int height, const CropMargins& crop, int* outWidth, int* outHeight);

  // false when swscale cannot scale between the sizes.
  bool Scale(const YV12Picture& src, const CropMargins& crop, const YV12Picture& dst);

 private:
  SwsContext* context_ = nullptr;
  OwnedYV12Picture scaled_;
};
