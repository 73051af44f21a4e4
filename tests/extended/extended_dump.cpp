// Prints the extended values of both programs' runs and of random operations
// as 80-bit hex patterns, one a line: the same bytes from every build, native
// or Soft80, on every processor (the golden file extended_dump.txt).
#include <cstdio>
#include <cstdlib>
#include <random>

#include "internal.h"
#include "oval/oval.h"
#include "oval/programs.h"
#include "platform_testing.h"
#include "point_traced.h"
#include "worldplot_testing.h"
#if defined(__x86_64__) || defined(__i386__)
#include "x87_control.h"
#endif

namespace {

using worldplot::Extended;
using worldplot::ExtendedBits;

void Print(const char* what, Extended x) {
  const ExtendedBits b = worldplot::ToBits(x);
  std::printf("%s %04X%016llX\n", what, b.SignExponent, static_cast<unsigned long long>(b.Significand));
}

void PrintMap(const char* what, const worldplot::DeviceMap& m) {
  std::printf("%s\n", what);
  Print(" OffsetX", m.OffsetX);
  Print(" OffsetY", m.OffsetY);
  Print(" FactorX", m.FactorX);
  Print(" FactorY", m.FactorY);
}

void PrintPoint(Extended x, Extended y) {
  Print("X", x);
  Print("Y", y);
}

void Program(const char* name, const oval::Variant& v) {
  std::printf("program %s\n", name);
  worldplot::testing::ResetPlotState();
  platform::testing::ResetGraphics();
  platform::testing::UseAdapters("record:/dev/null");
  worldplot::PlotterOn = false;
  worldplot::ScaleCm = v.ScaleCm;
  worldplot::World.Xmin = v.Xmin;
  worldplot::World.Ymin = v.Ymin;
  oval::SetupPlot(v);
  const worldplot::WorldRect& w = worldplot::World;
  Print("Xmin", w.Xmin);
  Print("Ymin", w.Ymin);
  Print("Xmax", w.Xmax);
  Print("Ymax", w.Ymax);
  Print("WorldWidth", worldplot::WorldWidth);
  Print("WorldHeight", worldplot::WorldHeight);
  PrintMap("ScreenMap", worldplot::ScreenMap);
  PrintMap("PlotterMap", worldplot::PlotterMap);
  oval::PointTraced = PrintPoint;
  oval::DrawOval(v);
  oval::PointTraced = nullptr;
  for (const auto& line : oval::ComposeLegend(v)) {
    const auto text = line.View();
    if (!text.empty()) std::printf("legend %.*s\n", static_cast<int>(text.size()), text.data());
  }
  platform::testing::ResetGraphics();
  worldplot::testing::ResetPlotState();
}

// Operands of every kind: mostly normal numbers over a wide range of
// exponents, with zeros, subnormals, huge values, infinities and NaN.
Extended Operand(std::mt19937_64& rng) {
  const uint64_t r = rng();
  const uint16_t sign = (r & 1) != 0 ? uint16_t{0x8000} : uint16_t{0};
  const uint64_t significand = rng() | (uint64_t{1} << 63);
  switch (r >> 60) {
    case 0:
      return worldplot::FromBits(sign, 0);
    case 1:
      return worldplot::FromBits(sign, significand >> (1 + (r >> 8) % 63));
    case 2:
      return worldplot::FromBits(static_cast<uint16_t>(sign | 0x7FFF), uint64_t{1} << 63);
    case 3:
      return worldplot::FromBits(static_cast<uint16_t>(sign | 0x7FFF), significand | (uint64_t{1} << 62));
    case 4:
      return worldplot::FromBits(static_cast<uint16_t>(sign | (0x7FFE - (r >> 8) % 64)), significand);
    case 5:
      return worldplot::FromBits(static_cast<uint16_t>(sign | (1 + (r >> 8) % 64)), significand);
    default:
      return worldplot::FromBits(static_cast<uint16_t>(sign | (16383 - 64 + (r >> 8) % 128)), significand);
  }
}

void RandomOperations(int count) {
  std::mt19937_64 rng(19850501);
  for (int i = 0; i < count; ++i) {
    const Extended a = Operand(rng), b = Operand(rng);
    Print("a", a);
    Print("b", b);
    Print(" a+b", a + b);
    Print(" a-b", a - b);
    Print(" a*b", a * b);
    Print(" a/b", a / b);
    Print(" sqrt", worldplot::Sqrt(a));
    Print(" cos", worldplot::Cos(a));
    Print(" sin", worldplot::Sin(a));
    std::printf(" a<b %d a==b %d\n", a < b ? 1 : 0, a == b ? 1 : 0);
  }
}

}  // namespace

// extended_dump [CONTROL_WORD [MXCSR]]: with a control word (hex), the x87
// unit is set to it first, its flags cleared, and SSE's MXCSR to the second
// word (hex) when given, as a caller of the library may have done; the bits
// must not change, and the caller's word, flags and MXCSR must be as it set
// them at the end.
int main(int argc, [[maybe_unused]] char** argv) {
#if defined(__x86_64__) || defined(__i386__)
  testsupport::FpState caller = testsupport::ReadFpState();
  if (argc > 1) caller = {static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 16)), 0, caller.mxcsr};
  if (argc > 2) caller.mxcsr = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16));
  testsupport::SetFpState(caller);
#else
  if (argc > 1) {
    std::fprintf(stderr, "extended_dump: no x87 unit here to set a control word in\n");
    return 2;
  }
#endif
  Program("ovalboth", ovalboth::Program);
  Program("ovalone", ovalone::Program);
  {
    // The random operations are this program's own arithmetic, a client's.
    const worldplot::ExtendedScope scope;
    RandomOperations(3000);
  }
#if defined(__x86_64__) || defined(__i386__)
  const testsupport::FpState now = testsupport::ReadFpState();
  if (!(now == caller)) {
    std::fprintf(stderr,
                 "extended_dump: control word %04X, flags %02X, MXCSR %04X, not the caller's %04X, %02X, %04X\n",
                 now.word, now.flags, static_cast<unsigned>(now.mxcsr), caller.word, caller.flags,
                 static_cast<unsigned>(caller.mxcsr));
    return 1;
  }
#endif
  return 0;
}
