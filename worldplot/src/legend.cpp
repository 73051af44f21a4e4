// The legend: number texts and the text block at the top left of the screen
// (and of the plotter page).
#include <algorithm>

#include "internal.h"
#include "locations.h"
#include "platform/graphics.h"

namespace worldplot {

ShortString<10> NumberText(Extended value) {
  ShortString<10> text{};
  const bool negative = SignBit(value);
  if (IsNaN(value)) return text.Assign("  NaN");
  if (IsInf(value)) return text.Assign(negative ? " -Inf" : "  Inf");

  // The value taken to 18 significant digits: d[0].d[1]...d[17] * 10^exp.
  char d[18];
  int exp = 0;
  ScientificDigits(ToBits(value), d, exp);

  // Tenths as an integer: the digits of weight 10^-1 and above. Digit k has
  // weight 10^(exp - k); the largest extended value has exp 4932.
  char tenths[4940];
  int length = 0;
  for (int k = 0; k <= exp + 1; ++k) tenths[length++] = k < 18 ? d[k] : '0';
  if (length == 0) tenths[length++] = '0';
  // The dropped hundredths digit rounds the magnitude up from 5 on.
  const int hundredths = exp + 2;
  const char dropped = (hundredths >= 0 && hundredths < 18) ? d[hundredths] : '0';
  if (dropped >= '5') {
    int k = length - 1;
    while (k >= 0 && tenths[k] == '9') tenths[k--] = '0';
    if (k >= 0) {
      ++tenths[k];
    } else {
      std::copy_backward(tenths, tenths + length, tenths + length + 1);
      tenths[0] = '1';
      ++length;
    }
  }

  char out[4950];
  int n = 0;
  if (negative) out[n++] = '-';
  if (length == 1) {
    out[n++] = '0';
  } else {
    for (int k = 0; k < length - 1; ++k) out[n++] = tenths[k];
  }
  out[n++] = '.';
  out[n++] = tenths[length - 1];
  for (int pad = n; pad < 5; ++pad) text.Append(" ");
  return text.Append({out, static_cast<std::size_t>(n)});
}

std::string_view LabelText(std::string_view text, char* out, std::size_t room) {
  const std::size_t length = text.size() < room ? text.size() : room;
  for (std::size_t k = 0; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    out[k] = c >= 0x20 && c <= 0x7E ? text[k] : '?';
  }
  return {out, length};
}

void WriteTextBlock(const LegendLines& lines, int16_t count) {
  const CallGuard guard("WriteTextBlock");
  if (guard.Refused()) return;
  int32_t plotterY = 0;
  if (PlotterOn) {
    plotterY = PlotterMaxY - 140;
    PlotWrite("SI,0.09,0.2", {loc::WriteTextBlock, 1});
  }
  if (!PlotCounting()) platform::SetColor(15);
  if (count < 1) return;
  // A count above ten writes the ten lines there are.
  const int last = std::min<int>(count, static_cast<int>(lines.size()));
  int16_t screenY = 0;
  for (int i = 0; i < last; ++i) {
    char shown[sizeof lines[0].Chars];
    const std::string_view text = LabelText(lines[static_cast<std::size_t>(i)].View(), shown, sizeof shown);
    if (!PlotCounting()) platform::OutTextXY(1, screenY, text);
    screenY = static_cast<int16_t>(screenY + 10);
    if (PlotterOn) {
      PlotterMoveTo({20, Low16(plotterY)});
      PlotOp label{};
      label.Text("LB").Text(text).Byte('\x03').Text(";");
      PlotWrite(label.View(), {loc::WriteTextBlock, 2});
      plotterY -= 140;
    }
  }
}

}  // namespace worldplot
