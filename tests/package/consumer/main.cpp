#include <worldplot/worldplot.h>

#include <cstdio>

int main() {
  worldplot::World.Xmin = -19.0L;
  worldplot::World.Ymin = -9.0L;
  worldplot::SetWorldFromScale(1.0L);
  const auto right = worldplot::NumberText(worldplot::World.Xmax).View();
  const auto top = worldplot::NumberText(worldplot::World.Ymax).View();
  std::printf("%.*s|%.*s\n", static_cast<int>(right.size()), right.data(), static_cast<int>(top.size()), top.data());
  return 0;
}
