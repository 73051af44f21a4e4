// Placeholder until the software screen and adapters land.
#include "platform/graphics.h"

#include <cstdlib>
#include <cstdio>

#include "test_hooks.h"

namespace platform {
namespace {
bool open = false;
}
void DetectGraph(int16_t& driver, int16_t& mode) { driver = NoGraphicsDetected; mode = 0; }
void InitGraph(int16_t&, int16_t&, std::string_view) { open = false; }
int16_t GraphResult() { return open ? 0 : -2; }
int16_t GetMaxX() { return 639; }
int16_t GetMaxY() { return 479; }
void GetAspectRatio(uint16_t& xAsp, uint16_t& yAsp) { xAsp = 10000; yAsp = 10000; }
int16_t GetMaxColor() { return 15; }
void ClearDevice() {}
void SetColor(int16_t) {}
void MoveTo(int16_t, int16_t) {}
void LineTo(int16_t, int16_t) {}
void Line(int16_t, int16_t, int16_t, int16_t) {}
void OutTextXY(int16_t, int16_t, std::string_view) {}
void CloseGraph() { open = false; }
namespace testing {
void UseAdapters(std::string_view) {}
void ResetGraphics() {}
uint8_t PixelAt(int, int) { return 0; }
}  // namespace testing
}  // namespace platform
