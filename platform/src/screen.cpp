// Placeholder frame until the rasterizer and font land.
#include "screen.h"

#include <cstring>

namespace platform::screen {

uint8_t Frame[Height][Width];

const Rgb Palette[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

void Clear() { std::memset(Frame, 0, sizeof Frame); }
void DrawLine(int, int, int, int, uint8_t) {}
void DrawText(int, int, std::string_view, uint8_t) {}

}  // namespace platform::screen
