// The product's icon images and the window icon compiled in from one of them.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app_context/icon.h"

namespace {

struct Decoded {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// libpng's simplified API, independent of the build's own icon tool.
Decoded decode_png(const std::string& path) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  d.width = image.width;
  d.height = image.height;
  image.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return d;
}

// The stored form, read from the header: colour type and bit depth as written.
std::pair<int, int> stored_format(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  unsigned char header[26] = {};
  if (!f || std::fread(header, 1, sizeof header, f.get()) != sizeof header) return {-1, -1};
  return {header[25], header[24]};  // IHDR: ... bit depth, colour type
}

std::string icon_path(const char* name) { return std::string(TW_SOURCE_DIR) + "/icons/" + name; }

TEST(Icon, DefaultWindowIconIsTheDecodedCommitted32x32Image) {
  const Decoded png = decode_png(icon_path("32x32.png"));
  ASSERT_TRUE(png.ok);
  const tallywren::RgbaIcon icon = tallywren::default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  ASSERT_EQ(png.rgba.size(), 4096u);
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), png.rgba.begin()));
  // Referred to in place, the same constant every time.
  EXPECT_EQ(tallywren::default_window_icon().rgba.data(), icon.rgba.data());
}

TEST(Icon, WindowIconHas932OpaqueAnd16TransparentPixelsTheRestPartly) {
  const tallywren::RgbaIcon icon = tallywren::default_window_icon();
  ASSERT_EQ(icon.rgba.size(), 4096u);
  int opaque = 0, transparent = 0, partly = 0;
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    const std::uint8_t alpha = icon.rgba[i];
    if (alpha == 255) {
      ++opaque;
    } else if (alpha == 0) {
      ++transparent;
    } else {
      ++partly;
    }
  }
  EXPECT_EQ(opaque, 932);
  EXPECT_EQ(transparent, 16);
  EXPECT_EQ(partly, 76);
}

TEST(Icon, EveryCommittedImageIs8BitRgbaOfItsSize) {
  const std::vector<std::pair<const char*, png_uint_32>> images = {
      {"32x32.png", 32},     {"128x128.png", 128},  {"128x128@2x.png", 256},
      {"exe/32x32.png", 32}, {"exe/16x16.png", 16}, {"exe/24x24.png", 24},
      {"exe/48x48.png", 48}, {"exe/64x64.png", 64}, {"exe/256x256.png", 256}};
  for (const auto& [name, size] : images) {
    const Decoded png = decode_png(icon_path(name));
    ASSERT_TRUE(png.ok) << name;
    EXPECT_EQ(png.width, size) << name;
    EXPECT_EQ(png.height, size) << name;
    EXPECT_EQ(stored_format(icon_path(name)), std::make_pair(PNG_COLOR_TYPE_RGB_ALPHA, 8)) << name;
  }
  // The executable's 32 x 32 image is the window icon's image.
  EXPECT_EQ(decode_png(icon_path("exe/32x32.png")).rgba, decode_png(icon_path("32x32.png")).rgba);
}

}  // namespace
