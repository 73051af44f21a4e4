#include <png.h>

#include <cstdio>

#include "support/test_support.h"

namespace testsupport {

Png ReadPng(const std::string& path) {
  Png pic;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    pic.error = "cannot open " + path;
    return pic;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    pic = Png{};
    pic.error = "libpng could not read " + path;
  } else {
    png_init_io(png, f);
    png_read_info(png, info);
    pic.colourType = png_get_color_type(png, info);
    pic.bitDepth = png_get_bit_depth(png, info);
    if (pic.colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_packing(png);  // indices of under eight bits to one byte each
    } else {
      // Any other kind to 8-bit RGB.
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_strip_alpha(png);
      png_set_gray_to_rgb(png);
    }
    png_read_update_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    std::vector<png_byte> pixels(png_get_rowbytes(png, info) * pic.height);
    std::vector<png_bytep> rows(pic.height);
    for (png_uint_32 y = 0; y < pic.height; ++y) rows[y] = pixels.data() + y * png_get_rowbytes(png, info);
    png_read_image(png, rows.data());
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
      for (int i = 0; i < count; ++i) pic.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    const bool indexed = pic.colourType == PNG_COLOR_TYPE_PALETTE;
    for (png_uint_32 y = 0; y < pic.height; ++y) {
      for (png_uint_32 x = 0; x < pic.width; ++x) {
        if (indexed) {
          const std::uint8_t i = rows[y][x];
          pic.index.push_back(i);
          pic.rgb.push_back(i < pic.palette.size() ? pic.palette[i] : Png::Rgb{0, 0, 0});
        } else {
          const png_bytep p = rows[y] + 3 * x;
          pic.rgb.push_back({p[0], p[1], p[2]});
        }
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return pic;
}

}  // namespace testsupport
