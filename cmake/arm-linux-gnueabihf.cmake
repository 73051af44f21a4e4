# Cross build for 32-bit ARM Linux (hard float) with Debian's
# g++-arm-linux-gnueabihf, tests under qemu-arm. long double is IEEE
# binary64 there, so Extended is Soft80.
set(WORLDPLOT_CROSS_TRIPLE arm-linux-gnueabihf)
set(WORLDPLOT_CROSS_PROCESSOR arm)
set(WORLDPLOT_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux_gnu.cmake)
