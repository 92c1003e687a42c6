// PNG fixtures written by libpng: the simplified API's (which always states
// the colour space: sRGB for 8 bits, a linear gamma for 16) and a 16-bit RGBA
// file with no colour-space chunk at all, as some editors save one.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rtest {

// A PNG of `pixels` in libpng's `format` (PNG_FORMAT_RGBA, _GA, _LINEAR_RGB_ALPHA, ...).
inline std::string SimplifiedPng(int w, int h, std::uint32_t format, const void* pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr)) << image.message;
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) << image.message;
    out.resize(size);
    return out;
}

// 16-bit RGBA, rows from the top, with no gAMA, sRGB, iCCP or cHRM chunk.
inline std::string Png16NoColourSpace(int w, int h, const std::vector<std::uint16_t>& rgba) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 16, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 8);
    for (int y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < row.size() / 2; ++i) {
            const std::uint16_t v = rgba[static_cast<std::size_t>(y) * w * 4 + i];
            row[2 * i] = static_cast<png_byte>(v >> 8);  // PNG samples are big-endian
            row[2 * i + 1] = static_cast<png_byte>(v & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace rtest
