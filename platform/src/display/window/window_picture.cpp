/*
 * Integer arithmetic on the area's size alone, with no state kept: PlacePicture chooses between
 * enlarging and shrinking, then centres either result the same way.
 */
#include "display/window/window_picture.h"

#include <algorithm>

#include "screen/screen.h"

namespace platform::window {

int FitScale(int width, int height) { return std::max(1, std::min(width / screen::Width, height / screen::Height)); }

Picture PlacePicture(int areaWidth, int areaHeight) {
  Picture p{areaWidth < screen::Width || areaHeight < screen::Height, 1, 0, 0, 0, 0};
  if (!p.smaller) {
    p.scale = FitScale(areaWidth, areaHeight);
    p.width = screen::Width * p.scale;
    p.height = screen::Height * p.scale;
  } else if (areaWidth * screen::Height <= areaHeight * screen::Width) {
    // Width is the tighter limit, so it is filled and the height follows, rounded down; max keeps
    // a side at 1 where it would come to 0.
    p.width = std::max(1, areaWidth);
    p.height = std::max(1, areaWidth * screen::Height / screen::Width);
  } else {
    p.height = std::max(1, areaHeight);
    p.width = std::max(1, areaHeight * screen::Width / screen::Height);
  }
  p.left = (areaWidth - p.width) / 2;
  p.top = (areaHeight - p.height) / 2;
  return p;
}

}  // namespace platform::window
