// PictureFile: a BMP, PNG, GIF or JPEG file decoded into straight RGBA (the first frame of
// an animation), through libavformat's image readers (only those) and libavcodec. The file
// is read into memory first (at most kMaxPictureFileBytes) and decoded from there, so no
// reader can reach for other files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr size_t kMaxPictureFileBytes = 64u << 20;  // far above any logo; bounds the read
constexpr int kMaxPictureSide = 8192;               // bounds the RGBA buffer (256 MiB)

struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4, R G B A

  // Nothing, with *error naming the cause, when the file cannot be read or decoded.
  static std::optional<RgbaPicture> Load(const std::string& path, std::string* error);
  static std::optional<RgbaPicture> Decode(const std::string& bytes, std::string* error);
};

// Reads a whole file (at most `limit` bytes); nothing with *error when it cannot.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit, std::string* error);
