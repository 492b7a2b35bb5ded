// A window surface of the tests' own: a canvas of 0xFFRRGGBB pixels that Present scales
// into (nearest neighbour) and Fill paints, as the UI's surface would on its next repaint.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/Window.h"

class TestSurface final : public WindowSurface {
 public:
  TestSurface(LONG width, LONG height) : width_(width), height_(height), canvas_(size_t(width) * height, 0) {}

  bool Post(UINT, WPARAM, LPARAM) override { return true; }
  RECT ClientRect() override { return {0, 0, width_, height_}; }
  void Present(const SurfaceImage& image, const RECT& d) override {
    std::lock_guard lock(mutex_);
    ++presents_;
    const LONG dw = d.right - d.left, dh = d.bottom - d.top;
    for (LONG y = std::max<LONG>(0, d.top); y < std::min(height_, d.bottom); ++y)
      for (LONG x = std::max<LONG>(0, d.left); x < std::min(width_, d.right); ++x) {
        LONG sx = (x - d.left) * image.width / dw, sy = (y - d.top) * image.height / dh;
        const BYTE* p = image.pixels + size_t(sy) * image.stride + size_t(sx) * 4;
        canvas_[size_t(y) * width_ + x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
  }
  void Fill(const RECT& a, COLORREF c) override {
    std::lock_guard lock(mutex_);
    const uint32_t rgb = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    for (LONG y = std::max<LONG>(0, a.top); y < std::min(height_, a.bottom); ++y)
      for (LONG x = std::max<LONG>(0, a.left); x < std::min(width_, a.right); ++x)
        canvas_[size_t(y) * width_ + x] = rgb;
  }

  uint32_t At(LONG x, LONG y) {
    std::lock_guard lock(mutex_);
    return canvas_[size_t(y) * width_ + x];
  }
  int Presents() {
    std::lock_guard lock(mutex_);
    return presents_;
  }

 private:
  std::mutex mutex_;  // the canvas is written by streaming threads and read by the test
  LONG width_, height_;
  std::vector<uint32_t> canvas_;
  int presents_ = 0;
};
