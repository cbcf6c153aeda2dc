// Build tool, run on the build machine: decodes an 8-bit RGBA PNG and writes a C++ source file
// holding its pixels, so the compiled-in window icon is always the committed image.
//   icon_pixels INPUT.png OUTPUT.cpp WIDTH HEIGHT
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct PngFile {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

// Reads the whole image into `rgba`; returns an error text, or "" on success.
// No C++ object is made after the setjmp of libpng's error path, so its longjmp skips nothing.
std::string read_rgba(const char* path, PngFile& f, std::vector<unsigned char>& rgba, png_uint_32& width,
                      png_uint_32& height) {
  std::vector<png_bytep> rows;  // before the setjmp: nothing non-trivial is made after it
  f.file = std::fopen(path, "rb");
  if (!f.file) return "cannot open the image";
  f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!f.png) return "cannot make a PNG reader";
  f.info = png_create_info_struct(f.png);
  if (!f.info) return "cannot make a PNG reader";
  if (setjmp(png_jmpbuf(f.png))) return "not a readable PNG image";
  png_init_io(f.png, f.file);
  png_read_info(f.png, f.info);
  width = png_get_image_width(f.png, f.info);
  height = png_get_image_height(f.png, f.info);
  if (png_get_color_type(f.png, f.info) != PNG_COLOR_TYPE_RGB_ALPHA || png_get_bit_depth(f.png, f.info) != 8) {
    return "the image is not 8-bit RGBA (colour type 6)";
  }
  png_set_interlace_handling(f.png);
  png_read_update_info(f.png, f.info);
  const png_size_t row_bytes = png_get_rowbytes(f.png, f.info);
  if (row_bytes != png_size_t{width} * 4) return "unexpected row size";
  rgba.resize(row_bytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + y * row_bytes;
  png_read_image(f.png, rows.data());
  png_read_end(f.png, nullptr);
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: icon_pixels INPUT.png OUTPUT.cpp WIDTH HEIGHT\n");
    return 2;
  }
  const unsigned long want_w = std::strtoul(argv[3], nullptr, 10);
  const unsigned long want_h = std::strtoul(argv[4], nullptr, 10);

  std::vector<unsigned char> rgba;
  png_uint_32 width = 0, height = 0;
  std::string error;
  {
    PngFile f;
    error = read_rgba(argv[1], f, rgba, width, height);
  }
  if (error.empty() && (width != want_w || height != want_h)) error = "the image has the wrong size";
  if (!error.empty()) {
    std::fprintf(stderr, "icon_pixels: %s: %s\n", argv[1], error.c_str());
    return 1;
  }

  std::string text =
      "// Generated from the product's 32x32 icon by the build; do not edit.\n"
      "#include \"app_context/icon.h\"\n\nnamespace tallywren {\n\n";
  text += "const std::uint32_t kDefaultWindowIconWidth = " + std::to_string(width) + ";\n";
  text += "const std::uint32_t kDefaultWindowIconHeight = " + std::to_string(height) + ";\n";
  text += "const std::uint8_t kDefaultWindowIconRgba[] = {";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    text += (i % 16 == 0) ? "\n   " : "";
    text += " " + std::to_string(rgba[i]) + ",";
  }
  text += "\n};\n\n}  // namespace tallywren\n";

  FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "icon_pixels: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
