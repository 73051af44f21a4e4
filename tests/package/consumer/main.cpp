#include <worldplot/worldplot.h>

#include <cstdio>

int main() {
  worldplot::World.Xmin = -19;
  worldplot::World.Ymin = -9;
  worldplot::SetWorldFromScale(1);
  const auto right = worldplot::NumberText(worldplot::World.Xmax).View();
  const auto top = worldplot::NumberText(worldplot::World.Ymax).View();
  std::printf("%.*s|%.*s\n", static_cast<int>(right.size()), right.data(), static_cast<int>(top.size()), top.data());
  return 0;
}
