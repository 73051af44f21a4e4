// The PNG adapter: the frame as a palette picture.
//
// The frame is mostly black with thin lines, so the rows are stored without
// a filter and deflated with the run-length strategy: about 1 ms for a plot
// frame (4 to 5 KB) and 4 ms for a frame crowded with lines, against 1.4
// and 10 ms with the default filters and compression, whose files are
// smaller only for the sparse frames.
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/adapter.h"
#include "io/fd_io.h"
#include "screen/screen.h"

namespace platform::adapters {
namespace {

constexpr std::size_t RowBytes = screen::Width / 2;  // two 4-bit pixels per byte, the left one high

// The encoded picture is gathered here and handed to the file in one write:
// a plot's PNG is a few KiB, and libpng would otherwise write every chunk
// header and every compressed block on its own.
struct Sink {
  int fd;
  std::string* memory;  // when set, the bytes go here instead of to Fd
  char reason[160];
  std::size_t used;
  png_byte buffer[1 << 15];
};

void CopyReason(Sink& sink, const char* text) { std::snprintf(sink.reason, sizeof sink.reason, "%s", text); }

// libpng reports an error by calling this; it must not return. The jump
// leaves only WritePng's frame, which holds nothing that needs destroying.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  if (sink->reason[0] == '\0') CopyReason(*sink, message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Writes what the buffer holds; false with the reason in the sink on failure.
bool Drain(Sink& sink) {
  if (sink.memory) {
    sink.memory->append(reinterpret_cast<const char*>(sink.buffer), sink.used);
    sink.used = 0;
    return true;
  }
  const int failure = fdio::WriteAll(sink.fd, sink.buffer, sink.used);
  if (failure != 0) {
    CopyReason(sink, std::strerror(failure));
    return false;
  }
  sink.used = 0;
  return true;
}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  while (length > 0) {
    if (sink->used == sizeof sink->buffer && !Drain(*sink)) png_error(png, sink->reason);
    const std::size_t take = std::min(length, sizeof sink->buffer - sink->used);
    std::memcpy(sink->buffer + sink->used, data, take);
    sink->used += take;
    data += take;
    length -= take;
  }
}

void OnFlush(png_structp png) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (!Drain(*sink)) png_error(png, sink->reason);
}

// A picture of `width` x `height` palette indices, row by row, at most the
// frame's size.
struct Pixels {
  const uint8_t* at;
  int width, height;
  uint8_t operator()(int x, int y) const {
    return at[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// The PNG of `pixels` (null: the frame) into fd, or into memory when that
// is given.
bool Encode(int fd, std::string* memory, const Pixels* pixels, char* reason, std::size_t reasonSize) {
  static Sink sink;
  static png_byte row[RowBytes];
  sink.fd = fd;
  sink.memory = memory;
  sink.reason[0] = '\0';
  sink.used = 0;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (!png || !info) {
    CopyReason(sink, "out of memory");
  } else if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &sink, OnWrite, OnFlush);
    const int width = pixels ? pixels->width : screen::Width;
    const int height = pixels ? pixels->height : screen::Height;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {screen::Palette[i].r, screen::Palette[i].g, screen::Palette[i].b};
    png_set_PLTE(png, info, palette, 16);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 1);
    png_set_compression_buffer_size(png, 1 << 15);
    // Runs only ever reach one byte back: a 4 KiB window and a small hash
    // table compress as well as the defaults and spare zlib some 100 KiB of
    // fresh pages, which is what a short run pays most for.
    png_set_compression_window_bits(png, 12);
    png_set_compression_mem_level(png, 4);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      if (!pixels) {
        const uint8_t* frame = screen::Frame[y];
        for (std::size_t i = 0; i < RowBytes; ++i) {
          row[i] = static_cast<png_byte>((frame[2 * i] & 0x0F) << 4 | (frame[2 * i + 1] & 0x0F));
        }
      } else {
        for (int x = 0; x < width; x += 2) {
          const int right = x + 1 < width ? (*pixels)(x + 1, y) & 0x0F : 0;
          row[x / 2] = static_cast<png_byte>(((*pixels)(x, y) & 0x0F) << 4 | right);
        }
      }
      png_write_row(png, row);
    }
    png_write_end(png, info);
    ok = Drain(sink);
  }
  png_destroy_write_struct(&png, &info);
  if (!ok && reasonSize > 0) std::snprintf(reason, reasonSize, "%s", sink.reason);
  return ok;
}

}  // namespace

bool WritePng(int fd, char* reason, std::size_t reasonSize) { return Encode(fd, nullptr, nullptr, reason, reasonSize); }

bool EncodePng(std::string& png, char* reason, std::size_t reasonSize) {
  png.clear();
  return Encode(-1, &png, nullptr, reason, reasonSize);
}

bool EncodePng(std::string& png, std::string_view pixels, int width, int height, char* reason, std::size_t reasonSize) {
  png.clear();
  if (!PictureFitsTheFrame(pixels, width, height, reason, reasonSize)) return false;
  const Pixels picture{reinterpret_cast<const uint8_t*>(pixels.data()), width, height};
  return Encode(-1, &png, &picture, reason, reasonSize);
}

}  // namespace platform::adapters
