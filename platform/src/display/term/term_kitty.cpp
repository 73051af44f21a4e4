// Kitty graphics encoder: the PNG the PNG adapter makes, sent in chunks.
#include <algorithm>

#include "display/term/term_graphics.h"

namespace platform::term {
namespace {

// The terminal takes at most 4096 bytes of base64 in one escape sequence;
// 3072 bytes of PNG fill one chunk exactly.
constexpr std::size_t ChunkBytes = 3072;

unsigned Byte(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = Byte(bytes, i) << 16 | Byte(bytes, i + 1) << 8 | Byte(bytes, i + 2);
    out += Digits[v >> 18 & 63];
    out += Digits[v >> 12 & 63];
    out += Digits[v >> 6 & 63];
    out += Digits[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned v = Byte(bytes, i) << 16 | (two ? Byte(bytes, i + 1) << 8 : 0u);
    out += Digits[v >> 18 & 63];
    out += Digits[v >> 12 & 63];
    out += two ? Digits[v >> 6 & 63] : '=';
    out += '=';
  }
}

}  // namespace

KittySize FitKitty(int columns, int rows, int cellWidth, int cellHeight) {
  if (cellWidth <= 0 || cellHeight <= 0 || columns <= 0 || rows <= 1) return {0, 0};
  const long width = static_cast<long>(columns) * cellWidth;
  const long height = static_cast<long>(rows - 1) * cellHeight;
  if (width >= screen::Width && height >= screen::Height) return {0, 0};
  // The limiting side fills its pixels; the other follows the frame's shape.
  if (width * screen::Height <= height * screen::Width) {
    const long across = std::min<long>(width, screen::Width);
    return {static_cast<int>(across), static_cast<int>(std::max(across * screen::Height / screen::Width, 1L))};
  }
  const long down = std::min<long>(height, screen::Height);
  return {static_cast<int>(std::max(down * screen::Width / screen::Height, 1L)), static_cast<int>(down)};
}

std::string EncodeKitty(std::string_view png, bool passthrough) {
  std::string out;
  out.reserve(png.size() * 4 / 3 + png.size() / ChunkBytes * 32 + 64);
  std::size_t at = 0;
  do {
    const std::string_view chunk = png.substr(at, ChunkBytes);
    const bool first = at == 0;
    at += chunk.size();
    std::string sequence = first ? "\x1b_Ga=T,f=100,q=2," : "\x1b_G";
    sequence += at < png.size() ? "m=1;" : "m=0;";
    AppendBase64(sequence, chunk);
    sequence += "\x1b\\";
    out += passthrough ? PassThrough(sequence) : sequence;
  } while (at < png.size());
  return out;
}

}  // namespace platform::term
