// Where the frame goes in the window, the same on every system: enlarged by
// the largest whole number the area holds, centred, the rest black; in an
// area smaller than the frame, the whole frame scaled down (screen::Downscale),
// its aspect kept. Not installed.
#pragma once

namespace platform::window {

// The largest whole number by which the frame, enlarged, fits a width x height area; at least 1.
int FitScale(int width, int height);

// The picture's place in an area.
struct Picture {
  bool smaller;   // the area is smaller than the frame: the frame is scaled down to width x height
  int scale;      // else the frame's enlargement, width and height being the frame's times it (1 when smaller)
  int left, top;  // the picture's corner in the area
  int width, height;
};

// The picture in an area of width x height.
Picture PlacePicture(int width, int height);

}  // namespace platform::window
