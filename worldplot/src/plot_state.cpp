// Every plot-state variable, defined here and nowhere else. No initialisers:
// static storage starts at zero, which is the start state of the plot.
#include "internal.h"

namespace worldplot {

int16_t PaperSize;
int16_t PenColor;
bool PlotterOn;
uint8_t Orientation;
PlotChannel PlotFile;
ShortString<255> PlotFileName;
int16_t GraphDriver;
int16_t GraphMode;
ShortString<255> DriverPath;
Extended ScaleCm;
Extended AspectRatio;
DevicePort ScreenPort;
DevicePort ScreenArea;
int16_t MaxX;
int16_t MaxY;
int16_t MaxColor;
DeviceMap ScreenMap;
DevicePort PlotterPort;
DevicePort PlotterArea;
int16_t PlotterMaxX;
int16_t PlotterMaxY;
DeviceMap PlotterMap;
uint8_t PaperChoice;
int16_t PenCount;
int16_t PenSpeed;
int16_t PenForce;
uint32_t ResumeAt;
WorldRect World;
Extended WorldWidth;
Extended WorldHeight;
}  // namespace worldplot
