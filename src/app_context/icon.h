#pragma once
#include <cstdint>
#include <span>

namespace tallywren {

// An icon as raw RGBA pixels, rows top to bottom; the pixels are referred to, never owned.
struct RgbaIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The decoded 32 x 32 product icon, generated at build time from icons/32x32.png.
RgbaIcon default_window_icon();

// Written by the build's icon tool into a generated source file.
extern const std::uint32_t kDefaultWindowIconWidth;
extern const std::uint32_t kDefaultWindowIconHeight;
extern const std::uint8_t kDefaultWindowIconRgba[];

}  // namespace tallywren
